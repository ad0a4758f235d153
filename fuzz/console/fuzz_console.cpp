// Feeds arbitrary bytes through the receive path of a logged-in console: the input is a sequence
// of control bytes, each followed by the chunk it announces (or the argument of a window
// operation), and the notifications are handed to the main window after every chunk, so it handles
// every notification the frames raise at the point the stream raised it: device list and add
// replies, status, presence, PoC readings, power alarms, event texts, the chassis panel and the
// alarm feed. The rest of the event queue (timers, deferred work) runs once at the end of each
// input, with the window in the state the input left it in.
//
// Painting the whole 1400x900 window costs several times what the rest of an input does, so the
// window is painted at the end of every kPaintEvery-th input only (and of the first input of each
// console, so that one input replayed alone is painted): everything the inputs in between
// invalidated is painted then, from the state they left behind.
//
// One application object and window serve many inputs; they are built again in a fresh folder
// every kInputsPerConsole inputs, or sooner when the server's frames have grown the device list,
// so memory and the event log stay bounded however long the fuzzer runs. The folder is in memory
// (see folderTemplate): the event log is written for every event an input raises.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QTabWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ByteIO.h"
#include "Commands.h"
#include "DialogRunner.h"
#include "FrameCodec.h"
#include "MessageBox.h"
#include "TfrmMain.h"
#include "WireRecords.h"
#include "tApp.h"
#include "tDeviceTree.h"
#include "tNotifyQueue.h"
#include "tPassword.h"
#include "tobjBox.h"
#include "tobjBoxMen.h"

namespace {

constexpr int kInputsPerConsole = 1000;
constexpr int kPaintEvery = 16;
constexpr int kMaxDevices = 512;

// A loopback port that is bound but never listens: the workers' connections are refused, so
// only the fuzzer's frames reach the registry.
class tRefusingPort {
 public:
  tRefusingPort() {
    ffd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (ffd < 0 || ::bind(ffd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(ffd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      std::abort();
    fport = ntohs(a.sin_port);
  }
  ~tRefusingPort() { ::close(ffd); }
  tRefusingPort(const tRefusingPort&) = delete;
  tRefusingPort& operator=(const tRefusingPort&) = delete;
  uint16_t port() const { return fport; }

 private:
  int ffd = -1;
  uint16_t fport = 0;
};

void pump() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

// Only the wake-ups of the notification queue: the window handles what has been posted so far.
void deliver() {
  QCoreApplication::sendPostedEvents(nullptr, tNotifyQueue::kDrainType);
}

// $TMPDIR when it is set (scripts/fuzz-run points it at a folder of its own in /dev/shm and removes
// it afterwards: the last console is never destroyed), otherwise /dev/shm.
QString folderTemplate() {
  const QString name = QStringLiteral("tarvelion-fuzz-console-XXXXXX");
  if (!qEnvironmentVariableIsEmpty("TMPDIR")) return QDir::temp().filePath(name);
  const QDir shm(QStringLiteral("/dev/shm"));
  return shm.exists() && QFileInfo(shm.path()).isWritable() ? shm.filePath(name)
                                                            : QDir::temp().filePath(name);
}

// Ids 1..8, one of each port type and a spare, each with a first status, so status, presence
// and reading frames for small ids find a device and a node from the first input on.
std::vector<uint8_t> initialList() {
  static const uint16_t versions[] = {0x0F00, 0x0800, 0x0400, 0x1F00, 0x1800, 0x1400, 0x2000, 0x1A00};
  std::vector<uint8_t> p(2);
  wr16(p, 0, static_cast<uint16_t>(std::size(versions)));
  for (size_t i = 0; i < std::size(versions); ++i) {
    Box_Info_t b;
    b.Id = static_cast<uint32_t>(i + 1);
    b.fname = "dev" + std::to_string(i + 1);
    b.ip = {192, 168, 1, static_cast<uint8_t>(i + 1)};
    b.SubMask = {255, 255, 255, 0, 0, 0};
    b.GatewayAddr = {192, 168, 1, 254};
    b.Version = versions[i];
    const auto r = b.bytes();
    p.insert(p.end(), r.begin(), r.end());
  }
  return buildframe(CMD_RES_LIST, p, 0);
}

std::vector<uint8_t> firstStatus(uint16_t id) {
  MSG_EOC_STATUS_t s;
  s.P1.link = s.P2.link = s.P3.link = 1;
  s.FarEnd_EoC_Present = 0x0F;
  s.PoC_SupplyStatus = 0xFFFF;
  s.PoC_ConfigStatus = 0xFFFF;
  return buildframe(CMD_EOC_STATUS, s.bytes(), id);
}

// Holds back the window's requests to paint itself between the inputs that paint: the regions
// they invalidate add up until the next paint() (the request is the repaint manager's, posted to
// the top-level window, one at a time).
class tPaintGate : public QObject {
 public:
  explicit tPaintGate(QWidget& window) : fwindow(window) { fwindow.installEventFilter(this); }
  tPaintGate(const tPaintGate&) = delete;
  tPaintGate& operator=(const tPaintGate&) = delete;

  void hold(bool held) { fheld = held; }
  // Paints what is invalid now, as the request held back would have.
  void paint() {
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(&fwindow, &request);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    return fheld && watched == &fwindow && event->type() == QEvent::UpdateRequest;
  }

 private:
  QWidget& fwindow;
  bool fheld = false;
};

// The application object and the logged-in, shown main window, in a private folder.
class tConsole {
 public:
  tConsole() {
    if (!fdir.isValid()) std::abort();
    const std::filesystem::path dir = fdir.path().toStdString();
    {
      // The silence limit is read when the application object is created.
      tApp seed(dir);
      seed.setLocalParams(fport.port(), 3600, 10000, 1);
    }
    fapp = std::make_unique<tApp>(dir);
    if (!fapp->checkuser("admin", "tulpe")) std::abort();
    fmain = std::make_unique<TfrmMain>(*fapp);
    fmain->resize(1400, 900);
    fmain->show();
    pump();
    feed(initialList());
    for (uint16_t id = 1; id <= 8; ++id) feed(firstStatus(id));
    settle();
    fgate = std::make_unique<tPaintGate>(*fmain);
  }
  ~tConsole() {
    fgate.reset();
    fmain.reset();
    fapp.reset();
  }
  tConsole(const tConsole&) = delete;
  tConsole& operator=(const tConsole&) = delete;

  void feed(std::span<const uint8_t> chunk) {
    fapp->registry()->recvdata(chunk);
    deliver();
  }
  void settle() { pump(); }
  // Whether the window paints at the end of this input (settle and paint) or holds it back.
  void holdPainting(bool held) { fgate->hold(held); }
  void paint() { fgate->paint(); }
  int devices() { return fapp->registry()->count(); }

  void operate(uint8_t op, uint8_t arg) {
    tobjBoxMen& reg = *fapp->registry();
    tobjBox* box = arg < reg.count() ? reg.getobjboxbyid(arg) : nullptr;
    switch (op) {
      case 0xF0:  // the operator selects a device: the chassis and PoC pages show it
        if (box && fmain->tree()->selectDevice(box->handle()))
          emit fmain->tree()->nodeClicked(fmain->tree()->currentIndex());
        break;
      case 0xF1:  // another page
        fmain->pages()->setCurrentIndex(arg % std::max(1, fmain->pages()->count()));
        break;
      case 0xF2:
        fmain->refreshStale();
        break;
      default:
        break;
    }
    deliver();
  }

 private:
  QTemporaryDir fdir{folderTemplate()};
  tRefusingPort fport;
  std::unique_ptr<tApp> fapp;
  std::unique_ptr<TfrmMain> fmain;
  std::unique_ptr<tPaintGate> fgate;
};

// The console of the current inputs and the QApplication live until the process ends and are
// never destroyed at exit: by then the Qt libraries' own statics that their destructors use
// (accessibility, OpenGL thread storage) may already be gone. Both stay reachable, so the leak
// check at exit does not count them.
std::unique_ptr<tConsole>& console() {
  static auto* held = new std::unique_ptr<tConsole>;
  return *held;
}

QApplication*& application() {
  static QApplication* app = nullptr;
  return app;
}

void startQt() {
  static int argc = 1;
  static char name[] = "fuzz-console";
  static char* argv[] = {name, nullptr};
  if (application()) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  setPasswordCostForTesting(true);
  // No operator: every message box is answered No and every dialog is cancelled.
  setMessageHook([](const QString&, bool) { return false; });
  setDialogHook([](QDialog&) { return int(QDialog::Rejected); });
  application() = new QApplication(argc, argv);
}

}  // namespace

// libFuzzer's check for a leak after an input runs the input a second time, and a whole leak
// search, whenever the input allocated more than it freed, which an input here nearly always does:
// the window it leaves behind keeps its new rows, devices and caches for the next one. That
// doubled the time per input and searched no leak, so it is off unless the command line turns it
// on (a later -detect_leaks= wins). LeakSanitizer still searches the whole process at exit, where
// every console but the last has been destroyed.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<char*> args;
  static char noLeakCheck[] = "-detect_leaks=0";
  args.assign(*argv, *argv + *argc);
  args.insert(args.begin() + std::min<std::ptrdiff_t>(1, *argc), noLeakCheck);
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size()) - 1;
  *argv = args.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // libFuzzer's first call, with no input, is not counted for coverage: the first console is built
  // for the first input that is, so that building it counts.
  if (size == 0) return 0;
  startQt();
  static int inputs = 0;
  auto& current = console();
  if (!current || ++inputs >= kInputsPerConsole || current->devices() > kMaxDevices) {
    current.reset();
    current = std::make_unique<tConsole>();
    inputs = 0;
  }

  const bool paints = inputs % kPaintEvery == 0;
  current->holdPainting(!paints);

  std::span<const uint8_t> in(data, size);
  while (!in.empty()) {
    const uint8_t control = in[0];
    in = in.subspan(1);
    if (control >= 0xF0) {
      if (in.empty()) break;
      current->operate(control, in[0]);
      in = in.subspan(1);
      continue;
    }
    // Chunk lengths 1..240, stretched so that multi-kilobyte frames are reachable too.
    size_t len = control < 0xC0 ? control + 1u : (control - 0xBFu) * 160u;
    len = std::min(len, in.size());
    current->feed(in.first(len));
    in = in.subspan(len);
  }
  current->settle();
  if (paints) current->paint();
  return 0;
}
