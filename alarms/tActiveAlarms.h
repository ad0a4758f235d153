#pragma once
// What is wrong now: one row per condition that is currently bad (server link
// down, device lost, a status entry in its unhealthy state, a PoC quantity out
// of its band), with the time it went bad and who acknowledged it. The console
// tells it, per device and kind of condition, which conditions hold after each
// notification it handled; rows that are no longer listed leave, and a
// condition that comes back later is a new, unacknowledged row.
//
// It also decides whether the alarm sound should play. The rule the console
// always had is kept as a latch (a fault raises it while the sound is enabled;
// no device in fault, "Alarm Confirm" and sound Off drop it); a silence hides the
// latch for a while without acknowledging anything, and ends early when a new
// row arrives. Used on the user-interface thread only; no widgets, no locks.
#include <chrono>
#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

enum class tAlarmCause : uint8_t { ServerLink = 0, DeviceLost = 1, StatusEntry = 2, Power = 3 };

// Identity of a condition. For a status entry a/k are its signal group and
// sub-index; for a power reading a is the quantity (0 current, 1 voltage, 2 power)
// and k the PoC port 1..16. The server link uses device 0.
struct tAlarmKey {
  uint64_t device = 0;
  tAlarmCause cause = tAlarmCause::ServerLink;
  int a = 0;
  int k = 0;
  auto operator<=>(const tAlarmKey&) const = default;
};

struct tAlarmCondition {
  tAlarmKey key;
  std::string text;  // what the event row said when it went bad
};

// Whom a row is about: the device's name and address, or the server's address.
struct tAlarmSubject {
  std::string name;
  std::string address;
  bool operator==(const tAlarmSubject&) const = default;
};

struct tActiveAlarm {
  using time_point = std::chrono::system_clock::time_point;
  uint64_t id = 0;  // never reused: a returning condition gets a new id
  tAlarmKey key;
  tAlarmSubject subject;
  std::string condition;
  time_point since{};
  bool acknowledged = false;
  std::string ackBy;
  time_point ackAt{};
  std::string ackComment;
};

class tActiveAlarms {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  using time_point = std::chrono::system_clock::time_point;

  // Told about every row change, so a view can follow without re-reading everything.
  class tObserver {
   public:
    virtual ~tObserver() = default;
    virtual void alarmRaised(const tActiveAlarm& alarm) = 0;
    virtual void alarmCleared(uint64_t id) = 0;
    virtual void alarmChanged(const tActiveAlarm& alarm) = 0;  // acknowledged, or its subject renamed
    virtual void soundChanged(bool on) = 0;                    // also when a silence starts or ends
  };

  explicit tActiveAlarms(Clock clock = {});

  // Observers are told in the order they were added; remove one before it is destroyed.
  void addObserver(tObserver* observer) { fobservers.push_back(observer); }
  void removeObserver(tObserver* observer);

  // --- conditions
  // The conditions of one cause that hold now for a device (DeviceLost, StatusEntry or Power);
  // those of that cause not listed leave. Keys of another device or cause are ignored.
  void setConditions(uint64_t device, tAlarmCause cause, const tAlarmSubject& subject,
                     const std::vector<tAlarmCondition>& now);
  void setServerLink(bool down, const tAlarmSubject& server, const std::string& text);
  void renameDevice(uint64_t device, const tAlarmSubject& subject);
  void forgetDevice(uint64_t device);  // the device was deleted

  // --- acknowledgement (returns the rows it acknowledged, in id order; already acknowledged ones are
  // skipped)
  std::vector<tActiveAlarm> acknowledge(const std::vector<uint64_t>& ids, const std::string& user,
                                        const std::string& comment);
  std::vector<tActiveAlarm> acknowledgeAll(const std::string& user, const std::string& comment);

  // --- sound
  // A device went into fault (what raised the sound before): latches when `enabled` and some
  // row is unacknowledged.
  void faultRaised(bool enabled);
  // No device is in fault any more.
  void faultsGone();
  // The persistent setting was switched off.
  void soundSwitchedOff();
  // Hides the sound until now + minutes; returns that time.
  time_point silence(int minutes);
  // Checks the silence against the clock; call it once a second.
  void poll();
  bool soundOn() const { return flatched && !silenced(); }
  bool silenced() const { return fsilencedUntil.has_value(); }
  std::optional<time_point> silencedUntil() const { return fsilencedUntil; }

  // --- reading
  size_t count() const { return frows.size(); }
  size_t unacknowledgedCount() const { return funacked; }
  const tActiveAlarm* find(uint64_t id) const;
  const tActiveAlarm* findKey(const tAlarmKey& key) const;
  // Every row, oldest first.
  std::vector<tActiveAlarm> rows() const;
  time_point now() const { return fclock(); }

 private:
  void raise(const tAlarmKey& key, const tAlarmSubject& subject, const std::string& text);
  void clear(uint64_t id);
  bool ackOne(tActiveAlarm& row, const std::string& user, const std::string& comment, time_point at);
  void afterAcknowledge();
  void setLatch(bool on);
  void endSilence();
  void notifySoundIfChanged(bool before);
  template <class F>
  void notify(F&& f) {
    for (tObserver* o : fobservers) f(*o);
  }

  Clock fclock;
  std::vector<tObserver*> fobservers;
  uint64_t fnextId = 1;
  std::map<uint64_t, tActiveAlarm> frows;  // by id, i.e. in the order they were raised
  std::map<tAlarmKey, uint64_t> fbykey;    // ordered by device, then cause
  size_t funacked = 0;
  bool flatched = false;
  std::optional<time_point> fsilencedUntil;
};
