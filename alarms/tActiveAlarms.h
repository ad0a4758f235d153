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
//
// What keeps a flood of rows readable for an operator:
// - Cause and effect. While the server link is down nothing is known of the
//   chassis: every chassis row is suppressed under the link's row. A lost
//   chassis likewise suppresses its own status and power rows. A suppressed row
//   stays in the list with the id of its cause, does not sound and is not
//   counted as unacknowledged. When the cause clears, each condition that still
//   holds comes back as a new row (new id, same since and acknowledgement).
// - Chattering. A condition that becomes active `activations` times within
//   `window` keeps one row that counts its activations and stays while the
//   condition flickers; it sounds once, and turns back into an ordinary row
//   (or leaves, when the condition is clear) after kChatterQuiet without a
//   change.
// - Acknowledgements may lapse: a row still active when its acknowledgement
//   expires is unacknowledged again.
// - First-out: when more than kFloodRows rows are raised within kFloodWindow,
//   the first of them is flagged, and the flood is counted.
// - Shelving: an operator takes conditions out of the way for a while or until
//   they clear (see the shelving section below).
// - Maintenance: while a chassis is being worked on its rows are recorded but
//   kept out of sight and silent; when the work ends each condition still
//   present is raised once more, as a suppressed one is when its cause ends.
#include <array>
#include <chrono>
#include <compare>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tAlarmFigures.h"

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

// ---------------------------------------------------------------- shelving
// A condition as it is known across restarts: the device by its address (its handle is new
// every run), then the cause and a/k as in tAlarmKey. The server link is the server's address.
struct tShelfKey {
  std::string address;
  tAlarmCause cause = tAlarmCause::ServerLink;
  int a = 0;
  int k = 0;
  auto operator<=>(const tShelfKey&) const = default;
};

// Who took a condition out of the operator's way, why, and for how long.
struct tAlarmShelf {
  using time_point = std::chrono::system_clock::time_point;
  std::string by;
  std::string reason;
  time_point at{};
  std::optional<time_point> until;  // none: one-shot, until the condition clears
  time_point endsBy{};              // `until`, or for a one-shot the longest a shelve may last
  tAlarmSubject subject;            // whom the alarm named when it was shelved
  std::string condition;
  bool oneShot() const { return !until.has_value(); }
};

// How a shelve ended by itself.
enum class tShelveEnd : uint8_t { Expired, Cleared };
// ----------------------------------------------------------------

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
  std::optional<time_point> ackUntil;  // the acknowledgement lapses then; none: it lasts
  uint64_t suppressedBy = 0;           // the row whose cause hides this one; 0: shown
  bool active = true;                  // the condition holds now (a chattering row stays when it is clear)
  bool chattering = false;
  uint32_t activations = 1;  // activations within the chatter window that made it chatter, and since
  time_point changedAt{};    // the condition's last activation or clear
  bool firstOut = false;     // the first row of a flood
  // Shelved: silent, out of the ordinary view. Shared with the shelve kept for the condition, so a
  // row copied for a view does not copy its texts.
  std::shared_ptr<const tAlarmShelf> shelf;
  bool maintenance = false;  // its chassis is in a maintenance window: recorded, hidden, silent
  bool suppressed() const { return suppressedBy != 0; }
  bool shelved() const { return shelf != nullptr; }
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
    // Acknowledged or lapsed, its subject renamed, suppressed or moved to another cause, its
    // condition clear or active again while it chatters, chattering no more, first of a flood.
    virtual void alarmChanged(const tActiveAlarm& alarm) = 0;
    virtual void soundChanged(bool on) = 0;  // also when a silence starts or ends
    // The acknowledgement of a row still active lapsed (`was` as it stood before); alarmChanged follows.
    virtual void acknowledgementExpired(const tActiveAlarm& was) { (void)was; }
    // A shelve ended by itself (its time ran out, or a one-shot's condition cleared); the row it
    // covered, if any, is told of through alarmChanged or alarmCleared as well.
    virtual void shelveExpired(const tShelfKey& key, const tAlarmShelf& was, tShelveEnd why) {
      (void)key, (void)was, (void)why;
    }
  };

  // Rows raised within kFloodWindow beyond which the rows come as a flood.
  static constexpr size_t kFloodRows = 10;
  static constexpr std::chrono::minutes kFloodWindow{10};
  // A chattering row without a change for this long is ordinary again.
  static constexpr std::chrono::minutes kChatterQuiet{5};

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
  // A condition that becomes active `activations` times within `window` chatters; 0 activations: never.
  void setChatterLimits(int activations, std::chrono::seconds window);
  void renameDevice(uint64_t device, const tAlarmSubject& subject);
  void forgetDevice(uint64_t device);  // the device was deleted

  // --- maintenance
  // The chassis goes into (or out of) a maintenance window. Its rows, and those raised meanwhile,
  // are in the Maintenance state: not unacknowledged, silent, not counted towards a flood. When it
  // ends, each condition still present comes back once as a new row (observers hear of a raise) and
  // may call for the sound. A suppressed row stays suppressed: its cause speaks for it.
  void setMaintenance(uint64_t device, bool on);
  bool inMaintenance(uint64_t device) const { return fmaintenance.contains(device); }

  // --- acknowledgement (returns the rows it acknowledged, in id order; already acknowledged ones are
  // skipped). With `lasting` above zero the acknowledgement lapses after that long (see poll).
  std::vector<tActiveAlarm> acknowledge(const std::vector<uint64_t>& ids, const std::string& user,
                                        const std::string& comment, std::chrono::seconds lasting = {});
  std::vector<tActiveAlarm> acknowledgeAll(const std::string& user, const std::string& comment,
                                           std::chrono::seconds lasting = {});

  // --- shelving
  // A shelved condition does not sound, is not counted as unacknowledged and comes back by itself.
  // Shelves belong to the condition (tShelfKey), not to the row: a timed shelve still holds when
  // the condition clears and returns, a one-shot one ends when it clears. Each row is shelved until
  // `until` (cut to the shelve limit) or, with none, until its condition clears; a shelved row is
  // shelved anew. Returns the rows as shelved, in id order.
  std::vector<tActiveAlarm> shelve(const std::vector<uint64_t>& ids, const std::string& user,
                                   const std::string& reason, std::optional<time_point> until);
  // Returns the rows that were shelved, as they were, in id order.
  std::vector<tActiveAlarm> unshelve(const std::vector<uint64_t>& ids);
  // The longest a shelve lasts, one-shot ones included (default 8 h); applies to later shelves.
  void setShelveLimit(std::chrono::seconds limit);
  std::chrono::seconds shelveLimit() const { return fshelveLimit; }
  // A shelve kept from an earlier run; call it before the conditions arrive. False (dropped) when
  // it has ended by now.
  bool restoreShelf(const tShelfKey& key, tAlarmShelf shelf);
  static tShelfKey shelfKeyOf(const tActiveAlarm& row);
  size_t shelvedCount() const { return fshelvedRows; }   // rows under a shelve, whatever their state
  size_t shelfCount() const { return fshelves.size(); }  // shelves, with or without a row
  // Shelved rows whose shelve ends by `t`, soonest first.
  std::vector<tActiveAlarm> shelvedEndingBy(time_point t) const;

  // --- sound
  // A device went into fault (what raised the sound before): latches when `enabled` and some
  // row calls for it: unacknowledged, not suppressed, not chattering, not the link's.
  void faultRaised(bool enabled);
  // No device is in fault any more.
  void faultsGone();
  // The persistent setting was switched off.
  void soundSwitchedOff();
  // Whether the setting is on, for the sounds the rows call for by themselves (a condition coming
  // back from under its cause, a lapsed acknowledgement, a condition starting to chatter). It is
  // also taken from each faultRaised; until told, nothing sounds by itself.
  void setSoundEnabled(bool on) { fsoundEnabled = on; }
  // Hides the sound until now + minutes; returns that time.
  time_point silence(int minutes);
  // Checks the silence, the acknowledgements that lapse, the shelves that end, the chattering rows and the
  // flood window against the clock; call it once a second.
  void poll();
  bool soundOn() const { return flatched && !silenced(); }
  bool silenced() const { return fsilencedUntil.has_value(); }
  std::optional<time_point> silencedUntil() const { return fsilencedUntil; }

  // --- reading
  size_t count() const { return frows.size(); }
  // Unacknowledged rows that are not suppressed.
  size_t unacknowledgedCount() const { return funacked; }
  // The rows in each state (see tAlarmState), each row in one.
  size_t stateCount(tAlarmState s) const { return fstates[static_cast<size_t>(s)]; }
  // The rows the row `cause` suppresses, in id order, and how many they are.
  std::vector<uint64_t> suppressedBy(uint64_t cause) const;
  size_t suppressedCount(uint64_t cause) const;
  uint64_t raisedTotal() const { return fraised; }  // activations since the start
  uint64_t floodCount() const { return ffloods; }
  bool flooding() const { return fflooding; }
  // The counts for another thread (a metrics scrape); they outlive this object.
  std::shared_ptr<const tAlarmFigures> figures() const { return ffigures; }
  const tActiveAlarm* find(uint64_t id) const;
  const tActiveAlarm* findKey(const tAlarmKey& key) const;
  // Every row, oldest first.
  std::vector<tActiveAlarm> rows() const;
  time_point now() const { return fclock(); }

 private:
  void raise(const tAlarmKey& key, const tAlarmSubject& subject, const std::string& text);
  void reactivate(tActiveAlarm& row);
  void deactivate(tActiveAlarm& row);
  void clear(uint64_t id);
  void erase(uint64_t id);
  bool ackOne(tActiveAlarm& row, const std::string& user, const std::string& comment, time_point at,
              std::chrono::seconds lasting);
  void afterAcknowledge();
  void expireAcknowledgements(time_point now);
  void quietChatter(time_point now);
  uint32_t countActivation(const tAlarmKey& key, time_point now);
  void countRaised(uint64_t id, time_point now);
  void pruneWindows(time_point now);
  // Shelving.
  void applyShelf(tActiveAlarm& row);
  // Ends the shelve; true when the row it covered now calls for the sound by itself.
  bool endShelf(const tShelfKey& key, tShelveEnd why);
  void dropSlot(const tShelfKey& key);
  void expireShelves(time_point now);
  static tShelfKey keyOfShelved(const tActiveAlarm& row);

  // Cause and effect.
  uint64_t causeOf(const tAlarmKey& key) const;
  void causeStarted(const tActiveAlarm& cause);
  void causeEnded(uint64_t cause);
  uint64_t resuppress(uint64_t id);
  uint64_t comeBack(uint64_t id);
  void soundForReturn(const std::vector<uint64_t>& ids);

  // Maintenance.
  std::vector<uint64_t> rowsOfDevice(uint64_t device) const;
  void setMaintenanceFlag(tActiveAlarm& row, bool on);

  // Every change of a row's state goes through `change`, which keeps the counts right.
  template <class F>
  void change(tActiveAlarm& row, F&& f) {
    count(row, -1);
    f(row);
    count(row, +1);
  }
  void count(const tActiveAlarm& row, int sign);
  static tAlarmState stateOf(const tActiveAlarm& row);
  static bool callsForSound(const tActiveAlarm& row);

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
  std::map<uint64_t, tActiveAlarm> frows;           // by id, i.e. in the order they were raised
  std::map<tAlarmKey, uint64_t> fbykey;             // ordered by device, then cause
  std::map<uint64_t, std::set<uint64_t>> feffects;  // cause id -> the rows it suppresses
  size_t funacked = 0;
  size_t fsounding = 0;  // rows that keep the sound latched (see callsForSound)
  std::array<size_t, kAlarmStates> fstates{};
  std::shared_ptr<tAlarmFigures> ffigures = std::make_shared<tAlarmFigures>();
  bool flatched = false;
  bool fsoundEnabled = false;
  std::optional<time_point> fsilencedUntil;

  std::set<std::pair<time_point, uint64_t>> fackExpiry;  // when, row
  std::set<uint64_t> fchattering;
  int fchatterActivations = 3;
  std::chrono::seconds fchatterWindow{60};
  // Recent activations of each condition, and all of them in time order to forget old ones by.
  // (A few entries each, for every condition of a large fleet: a vector, where a deque's first block
  // alone would take half a kilobyte.)
  std::map<tAlarmKey, std::vector<time_point>> fhistory;
  std::deque<std::pair<time_point, tAlarmKey>> factivations;

  // Shelving: each shelve with the key of its row in this run, if one was seen; when they end.
  struct tShelfSlot {
    std::shared_ptr<const tAlarmShelf> shelf;
    std::optional<tAlarmKey> row;
  };
  std::map<tShelfKey, tShelfSlot> fshelves;
  // The key of a shelve's end points into fshelves (its nodes stay put), so 65,535 shelves do not
  // hold their addresses twice.
  struct tEndOrder {
    bool operator()(const std::pair<time_point, const tShelfKey*>& l,
                    const std::pair<time_point, const tShelfKey*>& r) const {
      return l.first != r.first ? l.first < r.first : std::less<const tShelfKey*>()(l.second, r.second);
    }
  };
  std::set<std::pair<time_point, const tShelfKey*>, tEndOrder> fshelfEnds;
  std::chrono::seconds fshelveLimit{std::chrono::hours(8)};
  size_t fshelvedRows = 0;
  std::set<uint64_t> fmaintenance;  // devices in a maintenance window

  std::deque<std::pair<time_point, uint64_t>> frecentRows;  // rows raised within kFloodWindow
  bool fflooding = false;
  uint64_t fraised = 0;
  uint64_t ffloods = 0;
};
