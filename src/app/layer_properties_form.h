#pragma once
// The layer properties dialog the image view shows: one field per property of the layer by name
// ("IELP_" keys). Apply and OK write what changed to the layer; Cancel with RevertOnCancel puts
// back what Apply wrote. The fields are public through Field() so that tests fill them.
#include <QDialog>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class QLineEdit;
class TVevozAdView;

class TFormLayerProperties : public QDialog {
public:
  // Caption empty: "Layer Properties" (translated).
  TFormLayerProperties(TVevozAdView* View, int32_t LayerIdx, bool RevertOnCancel, const std::string& Caption,
                       QWidget* Parent = nullptr);
  // The field of a property, null when the layer has none of that name.
  QLineEdit* Field(const std::string& Name) const;
  // Writes the fields that changed since the last write to the layer and updates the view.
  void Apply();
  void done(int Result) override;

private:
  TVevozAdView* fView;
  int32_t fLayer;
  bool fRevertOnCancel;
  // Name, value when the dialog opened, and the field.
  struct TField {
    std::string Name, Original, Written;
    QLineEdit* Edit;
  };
  std::vector<TField> fFields;
  bool fWritten = false;
};

// Shows the form for the view's layer dialogs (the program's layer properties service); true on OK.
bool IEShowLayerPropertiesDialog(TVevozAdView* View, int32_t LayerIdx, bool RevertOnCancel,
                                 const std::string& Caption);
