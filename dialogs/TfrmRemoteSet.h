#pragma once
// A chassis's network settings (address, mask, gateway), read and written through the server.
#include <array>
#include <cstdint>

#include "tDialogFrame.h"
#include "tDialogReplies.h"

class QPushButton;
class QSpinBox;
class tMonitor;
struct tbox;

class TfrmRemoteSet : public tDialogFrame {
  Q_OBJECT

 public:
  TfrmRemoteSet(tMonitor& monitor, QWidget* parent = nullptr);

  // The device whose settings are shown, by its handle; it is looked up at each action.
  void setfbox(uint64_t handle);

  QSpinBox* ipField(int i) const { return fip[static_cast<size_t>(i)]; }
  QSpinBox* maskField(int i) const { return fmask[static_cast<size_t>(i)]; }
  QSpinBox* gatewayField(int i) const { return fgateway[static_cast<size_t>(i)]; }
  QSpinBox* portField() const { return fport; }
  QPushButton* saveButton() const { return fsave; }

  void save();

 protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  using Fields = std::array<QSpinBox*, 4>;
  // A copy of the device's record; false when the device is gone.
  bool record(tbox& out) const;
  void onReply(uint64_t wParam, uint64_t lParam);
  static QString fieldsText(const Fields& fields);

  tMonitor& fmonitor;
  uint64_t fhandle = 0;  // the device shown; 0 for none
  Fields fip{};
  Fields fmask{};
  Fields fgateway{};
  QSpinBox* fport = nullptr;
  QPushButton* fsave = nullptr;
  tDialogReplies freplies;  // replies to what this dialog sends come here while it is open
};
