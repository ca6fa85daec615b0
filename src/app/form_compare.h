#pragma once
// TFormCompare: the compare dialog. Two images, each loaded into a view of its own (the first may
// come from the main window's active tab), compared through the processing component; the third
// tab shows the grey difference image and the similarity in its caption.
#include <QDialog>

#include <array>
#include <memory>
#include <string>

#include "platform/gui/colors.h"

class QPushButton;
class QTabWidget;
class TIEControlHost;
class TVevozAdView;

class TFormCompare : public QDialog {
public:
  explicit TFormCompare(QWidget* Parent = nullptr);
  ~TFormCompare() override;

  // The show step: coverage 1, both images unloaded, the views blanked and set up (outer
  // background BackgroundOuter, scroll with the mouse, the wheel zooms at the mouse, inverted),
  // captions translated. With Source (the active tab's view), image 1 is a copy of its image and
  // its tab shows FileName without folder.
  void Prepare(TVevozAdView* Source, const std::string& FileName, TColor BackgroundOuter);
  // "Load Image n...": the open dialog of view n (images only); a loaded file is fitted, names
  // its tab, and is compared when the other image is loaded too. n is 1 or 2.
  void LoadImage(int n);
  // Image 1 against image 2: the differences view gets the ie8g difference image, its tab the
  // similarity in percent ("Similarity: 87.5%", the locale's separators).
  void PerformCompare();

  // Views 1, 2 (the images) and 3 (the differences).
  TVevozAdView* View(int n) const { return fViews.at(size_t(n - 1)).get(); }
  // Whether image n (1 or 2) holds an image loaded or taken in this showing.
  bool Loaded(int n) const { return fLoaded.at(size_t(n - 1)); }
  double Coverage() const { return fCoverage; }

  QTabWidget* PageControl1;
  QWidget* tabImage1;
  QWidget* tabImage2;
  QWidget* tabDifferences;
  QPushButton* Button1; // Load Image 1...
  QPushButton* Button2; // Load Image 2...
  QPushButton* Button3; // Close

protected:
  void done(int r) override;
  void resizeEvent(QResizeEvent* e) override;

private:
  void BlankAll();
  void FitAll();
  void SetTabCaption(int Index, const std::string& Text);

  std::array<std::unique_ptr<TVevozAdView>, 3> fViews;
  std::array<std::unique_ptr<TIEControlHost>, 3> fHosts;
  std::array<bool, 2> fLoaded{false, false};
  double fCoverage = 1.0;
};
