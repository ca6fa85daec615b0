#pragma once
// Marks a change of the thumbnail view as the user's while the guard lives, so that the
// notifications meant for user changes fire.

class TUserAction {
public:
  explicit TUserAction(bool& Flag) : fFlag(Flag) { fFlag = true; }
  ~TUserAction() { fFlag = false; }
  TUserAction(const TUserAction&) = delete;
  TUserAction& operator=(const TUserAction&) = delete;

private:
  bool& fFlag;
};
