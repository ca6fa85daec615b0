#pragma once
// The progress record that every long operation receives by reference and hands on, and the
// helpers through which it reports. Operations report integer percentages, call the event only
// when the percentage changes, and stop as soon as a helper answers false (abort requested).
// A failure carries its reason: the first cause recorded through IEFail is the one the caller sees.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TObject;

// Progress event: Sender and the percentage done (0..100).
using TIEProgressEvent = std::function<void(TObject* Sender, int32_t per)>;

struct TProgressRec {
  TIEProgressEvent OnProgress; // may be empty (not assigned)
  TObject* Sender = nullptr;   // handed to OnProgress as its first argument
  int32_t val = 0;             // working integers and numbers of the operation itself;
  int32_t tot = 0;             // the helpers below never touch them
  double per1 = 0;
  double per2 = 0;
  bool* Aborting = nullptr; // the caller's abort flag (not owned), may be null
  // The caller's text for the reason of a failure (not owned), may be null. Codecs write it only
  // through IEFail / IEFailReason, which keep the first reason of a failure.
  std::string* Reason = nullptr;
};
using PProgressRec = TProgressRec*;

// Points a record without an abort flag at a flag of its own for the scope, so that code below
// may read and set *Rec.Aborting; the record gets its null pointer back at the end. The flag is
// not a member: the record outlives the scope, and once a member's address is in it, the compiler
// can no longer tell that the reset at the end reaches the same record, so it sees a pointer to a
// dead local left behind (GCC 12's dangling-pointer warning).
class TAbortFlagScope {
public:
  explicit TAbortFlagScope(TProgressRec& Rec) : fRec(Rec) {
    if (!fRec.Aborting) {
      fOwn = std::make_unique<bool>(false);
      fRec.Aborting = fOwn.get();
    }
  }
  ~TAbortFlagScope() {
    if (fOwn) fRec.Aborting = nullptr;
  }
  TAbortFlagScope(const TAbortFlagScope&) = delete;
  TAbortFlagScope& operator=(const TAbortFlagScope&) = delete;

private:
  TProgressRec& fRec;
  std::unique_ptr<bool> fOwn;
};

// Marks the operation failed: sets *Rec.Aborting (when the record has a flag) and records
// Reason unless a reason is recorded already. A reason names the format and what is wrong
// ("PNG: CRC error in chunk IDAT").
void IEFail(TProgressRec& Rec, const std::string& Reason);
// Records Reason as IEFail does without touching the flag: for a failure the flag already shows.
void IEFailReason(TProgressRec& Rec, const std::string& Reason);
// Whether the record holds a reason.
bool IEHasFailReason(const TProgressRec& Rec);
// Text with the format's name in front ("Targa: " + Text), unless Text already starts with it.
std::string IEFormatReason(const std::string& Format, const std::string& Text);

// A record with OnProgress, Sender and the address of the caller's flag set; the flag itself is
// not changed and the working fields are zero.
TProgressRec IEInitProgressRec(TObject* Sender, TIEProgressEvent OnProgress, bool& Aborting);
// The same on an existing record: sets OnProgress, Sender and Aborting (may be null) and leaves
// the working fields as they are. Both names do the same.
void IEInitProgressRec(TObject* Sender, bool* Aborting, TProgressRec& Rec, TIEProgressEvent OnProgress);
void IEInitProgressRecP(TObject* Sender, bool* Aborting, TProgressRec& Rec, TIEProgressEvent OnProgress);

// Clears OnProgress and Sender of Rec and points it at Aborting (may be null). With Reset true
// and a flag given, the flag is set to false. Working fields are left as they are.
void IEInitProgressRecNoEvent(bool* Aborting, bool Reset, TProgressRec& Rec);
void IEInitProgressRecNoEventP(bool* Aborting, bool Reset, TProgressRec& Rec);

// Calls Rec.OnProgress(Rec.Sender, per) when it is assigned and per differs from Last, then stores
// per in Last. An exception thrown by the event is swallowed (Last keeps its old value): a failing
// progress display must not stop the work. Returns false once the abort flag is set.
bool IEDoProgressIfChanged(TProgressRec& Rec, int32_t per, int32_t& Last);

// IEDoProgressIfChanged with no previous value: the event is called whenever it is assigned.
bool IEDoProgress(TProgressRec& Rec, int32_t per);

// Calls OnProgress(Sender, per) when it is assigned and per differs from Last, then stores per in
// Last. Unlike the record helpers, exceptions of the event reach the caller.
void ReportProgress(TObject* Sender, int32_t per, int32_t& Last, const TIEProgressEvent& OnProgress);

// ReportProgress with no previous value.
void ReportProgressAlways(TObject* Sender, int32_t per, const TIEProgressEvent& OnProgress);
