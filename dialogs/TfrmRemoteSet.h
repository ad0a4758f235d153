#pragma once
// A chassis's network settings (address, mask, gateway), read and written through the server.
#include <array>

#include "tDialogFrame.h"

class QPushButton;
class QSpinBox;
class tApp;
class tobjBox;

class TfrmRemoteSet : public tDialogFrame {
  Q_OBJECT

 public:
  TfrmRemoteSet(tApp& app, QWidget* parent = nullptr);
  ~TfrmRemoteSet() override;

  void setfbox(tobjBox* box) { fbox = box; }

  QSpinBox* ipField(int i) const { return fip[static_cast<size_t>(i)]; }
  QSpinBox* maskField(int i) const { return fmask[static_cast<size_t>(i)]; }
  QSpinBox* gatewayField(int i) const { return fgateway[static_cast<size_t>(i)]; }
  QSpinBox* portField() const { return fport; }
  QPushButton* saveButton() const { return fsave; }

  void save();

 protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;
  void done(int result) override;

 private:
  using Fields = std::array<QSpinBox*, 4>;
  void registerAsDialog();
  void unregisterAsDialog();
  void onReply(uint64_t wParam);
  static QString fieldsText(const Fields& fields);

  tApp& fapp;
  tobjBox* fbox = nullptr;
  Fields fip{};
  Fields fmask{};
  Fields fgateway{};
  QSpinBox* fport = nullptr;
  QPushButton* fsave = nullptr;
  bool fregistered = false;
};
