/*
 * Turns a comma-separated list of Alertmanager addresses into targets, and runs one background
 * thread that posts alerts to each target through libcurl. The owner's side only puts states into
 * a tAlertQueue. The worker takes batches from that queue, keeps the active alerts by alarm id
 * and, for each target, the resolved alerts still to deliver, and posts a full body to every
 * target that is due. A target is due when something changed, when its refresh time passes while
 * alerts are active, or, after a failure, when its back-off ends. stop() raises a flag, closes the
 * queue and wakes libcurl, so the thread returns and can be joined.
 */
#include "tAlertmanagerSender.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <mutex>
#include <optional>
#include <variant>

namespace {

using steady = std::chrono::steady_clock;
using wall = std::chrono::system_clock;

struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct EasyDeleter {
  void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct TextDeleter {
  void operator()(char* p) const { curl_free(p); }
};
using MultiPtr = std::unique_ptr<CURLM, MultiDeleter>;
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;
using ListPtr = std::unique_ptr<curl_slist, ListDeleter>;
using UrlPtr = std::unique_ptr<CURLU, UrlDeleter>;

// libcurl's global set-up is not to be raced with other threads' use of it: done once, on the
// thread that creates the first sender, before its thread starts.
void curlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string trimmed(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

std::optional<std::string> urlPart(CURLU* u, CURLUPart part) {
  char* raw = nullptr;
  if (curl_url_get(u, part, &raw, 0) != CURLUE_OK || raw == nullptr) return std::nullopt;
  const std::unique_ptr<char, TextDeleter> text(raw);
  return std::string(text.get());
}

// Why an entry cannot be used, or the target it names.
std::variant<std::string, tAlertmanagerSender::Target> targetOf(const std::string& entry) {
  // Bytes at or below space, and DEL, are refused before parsing, so no entry with an embedded
  // blank or control byte is ever accepted.
  if (std::any_of(entry.begin(), entry.end(),
                  [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; }))
    return std::string("contains spaces or control characters");
  curlGlobalInit();
  const UrlPtr u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, entry.c_str(), 0) != CURLUE_OK)
    return std::string("is not a URL");
  std::string scheme = urlPart(u.get(), CURLUPART_SCHEME).value_or("");
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (scheme != "http" && scheme != "https") return std::string("is not an http:// or https:// address");
  const std::string host = urlPart(u.get(), CURLUPART_HOST).value_or("");
  if (host.empty()) return std::string("has no host");
  if (urlPart(u.get(), CURLUPART_QUERY) || urlPart(u.get(), CURLUPART_FRAGMENT))
    return std::string("has a query or fragment");
  std::string path = urlPart(u.get(), CURLUPART_PATH).value_or("/");
  while (!path.empty() && path.back() == '/') path.pop_back();
  path += "/api/v2/alerts";
  if (curl_url_set(u.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK) return std::string("is not a URL");
  tAlertmanagerSender::Target t;
  t.endpoint = urlPart(u.get(), CURLUPART_URL).value_or("");
  const std::optional<std::string> port = urlPart(u.get(), CURLUPART_PORT);
  // The shown form is built from scheme, host, port and path only, so any user name or password in
  // the entry stays out of messages; endpoint keeps the full URL.
  t.shown = scheme + "://" + host + (port ? ":" + *port : std::string()) + path;
  if (t.endpoint.empty()) return std::string("is not a URL");
  return t;
}

// A reply's text in a message: printable ASCII only, and short (it comes from the network).
std::string printable(std::string_view s) {
  std::string out;
  for (const char c : s) {
    // Output stops at 160 characters, any byte outside printable ASCII becomes a space, and the
    // ends are trimmed afterwards.
    if (out.size() >= 160) break;
    out += (c >= 0x20 && c < 0x7F) ? c : ' ';
  }
  return trimmed(out);
}

size_t collectReply(char* data, size_t size, size_t n, void* user) {
  auto* reply = static_cast<std::string*>(user);
  const size_t bytes = size * n;
  // At most the first 1024 bytes of a reply are kept, but every byte is reported as taken, because
  // returning a smaller count makes libcurl abort the transfer.
  if (reply->size() < 1024) reply->append(data, std::min(bytes, 1024 - reply->size()));
  return bytes;
}

}  // namespace

std::vector<tAlertmanagerSender::Target> tAlertmanagerSender::parseTargets(std::string_view list,
                                                                           const Problem& problem) {
  std::vector<Target> out;
  size_t position = 0;
  // Entries are split at commas and trimmed. Blank entries are skipped without being counted, so
  // in "a,,b" the entry b is reported as number 2.
  while (!list.empty()) {
    const size_t comma = list.find(',');
    const std::string entry = trimmed(list.substr(0, comma));
    list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
    if (entry.empty()) continue;
    ++position;
    auto parsed = targetOf(entry);
    if (auto* t = std::get_if<Target>(&parsed)) {
      // A target equal to one already kept is dropped without a message, so an address listed
      // twice is posted to only once.
      if (std::find(out.begin(), out.end(), *t) == out.end()) out.push_back(std::move(*t));
    } else if (problem) {
      problem("alertmanager: url entry " + std::to_string(position) + ' ' + std::get<std::string>(parsed) +
              "; skipped");
    }
  }
  return out;
}

// ---------------------------------------------------------------- the sender's thread

struct tAlertmanagerSender::Worker {
  // There is one Member per target. changed means a post is owed. failing means the last post
  // failed, and retryAt holds the next try. pause is the back-off used after the next failure, and
  // refreshAt is when a healthy member resends the active set.
  struct Member {
    Target target;
    std::map<tAlert::Pairs, tAlert> resolved;  // by labels: Alertmanager's identity of an alert
    bool changed = false;
    bool failing = false;
    steady::time_point retryAt{};
    steady::time_point refreshAt{};
    std::chrono::milliseconds pause{};
  };
  // A Request is one POST in flight. Its buffers must stay at a fixed address while libcurl uses
  // them, and done records that finished() has already handled it.
  struct Request {
    Member* member = nullptr;
    EasyPtr easy;
    ListPtr headers;
    std::string body;
    std::string reply;
    std::array<char, CURL_ERROR_SIZE> error{};
    bool done = false;
  };

  Worker(tAlertmanagerSender& owner, Problem onProblem, Options options)
      : fowner(owner), fproblem(std::move(onProblem)), foptions(options), fmulti(curl_multi_init()) {
    // Each target becomes one member, starting with the firstRetry back-off. fmembers is never
    // resized after this, so Request::member pointers stay valid.
    for (const Target& t : owner.ftargets)
      fmembers.push_back({t, {}, false, false, {}, {}, options.firstRetry});
  }

  void run();
  steady::time_point nextDeadline(steady::time_point now) const;
  void apply(tAlertQueue::Batch batch);
  void set(uint64_t id, const tAlert& alert);
  void resolve(const tAlert& alert, wall::time_point at);
  bool due(const Member& m, steady::time_point now) const;
  std::string bodyFor(const Member& m) const;
  void sendDue();
  bool transfer(std::vector<Request>& requests);
  void finished(Request& r, CURLcode result);
  void report(const std::string& text) const {
    if (fproblem) fproblem(text);
  }

  tAlertmanagerSender& fowner;
  Problem fproblem;
  Options foptions;
  MultiPtr fmulti;
  std::vector<Member> fmembers;
  std::map<uint64_t, tAlert> factive;
  // Set once a drop has been reported, so that later drops stay quiet until the report is
  // re-armed.
  bool fdropReported = false;
};

void tAlertmanagerSender::Worker::run() {
  while (!fowner.fstop.load()) {
    tAlertQueue::Batch batch = fowner.fqueue.take(nextDeadline(steady::now()));
    // close() wakes take() early, so the flag is checked again before any work is done.
    if (fowner.fstop.load()) return;
    apply(std::move(batch));
    sendDue();
  }
}

bool tAlertmanagerSender::Worker::due(const Member& m, steady::time_point now) const {
  // A failing member waits out its back-off even when new changes arrive. A healthy member posts
  // at once on a change, or at refreshAt while any alert is active.
  if (m.failing) return now >= m.retryAt;
  if (m.changed) return true;
  return !factive.empty() && now >= m.refreshAt;
}

steady::time_point tAlertmanagerSender::Worker::nextDeadline(steady::time_point now) const {
  // With nothing due the wait is capped at one hour. A changed, healthy member sets the deadline
  // to now, so take() returns without waiting.
  steady::time_point next = now + std::chrono::hours(1);
  for (const Member& m : fmembers) {
    if (m.failing)
      next = std::min(next, m.retryAt);
    else if (m.changed)
      next = now;
    else if (!factive.empty())
      next = std::min(next, m.refreshAt);
  }
  return next;
}

void tAlertmanagerSender::Worker::apply(tAlertQueue::Batch batch) {
  const wall::time_point now = wall::now();
  // A drop is reported only once. Only a snapshot batch with no drops re-arms the report, since
  // that snapshot has made the lost states good.
  if (batch.dropped > 0 && !fdropReported) {
    report("alertmanager: " + std::to_string(batch.dropped) +
           " alarm states dropped, too many waiting; the next full update sends them (further drops not "
           "reported)");
    fdropReported = true;
  } else if (batch.dropped == 0 && batch.snapshot) {
    fdropReported = false;
  }
  if (batch.snapshot) {
    // Alarms known here but missing from the snapshot have ended meanwhile, so they are resolved
    // before the snapshot's alerts are set.
    for (auto it = factive.begin(); it != factive.end();) {
      if (batch.snapshot->contains(it->first)) {
        ++it;
        continue;
      }
      resolve(it->second, now);
      it = factive.erase(it);
    }
    for (const auto& [id, alert] : *batch.snapshot) set(id, alert);
  }
  // Updates are newer than the snapshot, so they apply after it. A cleared state for an unknown id
  // changes nothing.
  for (const auto& [id, state] : batch.updates) {
    if (state) {
      set(id, *state);
    } else if (auto it = factive.find(id); it != factive.end()) {
      resolve(it->second, now);
      factive.erase(it);
    }
  }
}

void tAlertmanagerSender::Worker::set(uint64_t id, const tAlert& alert) {
  auto it = factive.find(id);
  // An identical alert marks no member changed, so a snapshot that repeats the known state causes
  // no post.
  if (it != factive.end() && it->second == alert) return;
  // New labels (a device renamed) make a new alert in Alertmanager: the old one is resolved.
  if (it != factive.end() && it->second.labels != alert.labels) resolve(it->second, wall::now());
  // Every member must post again. A pending resolution with the same labels is dropped, so one
  // body never carries the alert both ended and firing.
  for (Member& m : fmembers) {
    m.resolved.erase(alert.labels);  // active again: no resolution to send for it
    m.changed = true;
  }
  factive[id] = alert;
}

void tAlertmanagerSender::Worker::resolve(const tAlert& alert, wall::time_point at) {
  tAlert ended = alert;
  ended.endsAt = at;
  for (Member& m : fmembers) {
    // Bounded: past it, Alertmanager lets the alert expire at the end we last sent it.
    if (m.resolved.size() < foptions.capacity || m.resolved.contains(alert.labels))
      m.resolved[alert.labels] = ended;
    m.changed = true;
  }
}

std::string tAlertmanagerSender::Worker::bodyFor(const Member& m) const {
  std::vector<tAlert> alerts;
  alerts.reserve(m.resolved.size() + factive.size());
  for (const auto& [labels, alert] : m.resolved) alerts.push_back(alert);
  // Firing alerts end a few resends ahead unless refreshed, as Prometheus sends them.
  const wall::time_point until = wall::now() + 4 * foptions.resend;
  for (const auto& [id, alert] : factive) {
    alerts.push_back(alert);
    // With resend at 60 s, an alert posted at time t gets an end of t + 240 s. Each successful
    // refresh moves that end forward.
    alerts.back().endsAt = until;
  }
  return alertsJson(alerts);
}

void tAlertmanagerSender::Worker::sendDue() {
  const steady::time_point now = steady::now();
  std::vector<Request> requests;
  for (Member& m : fmembers) {
    if (!due(m, now)) continue;
    Request r;
    r.member = &m;
    r.easy.reset(curl_easy_init());
    // A member whose handle cannot be created is skipped this pass and stays due for the next one.
    if (!r.easy) continue;
    r.body = bodyFor(m);
    r.headers.reset(curl_slist_append(nullptr, "Content-Type: application/json"));
    // No "Expect: 100-continue" for larger bodies: it costs a round trip, or a second with a server
    // that ignores it.
    if (r.headers) curl_slist_append(r.headers.get(), "Expect:");
    CURL* e = r.easy.get();
    curl_easy_setopt(e, CURLOPT_URL, m.target.endpoint.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // This stops libcurl from using signals for its timeouts, which would not suit this secondary
    // thread.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, r.headers.get());
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(foptions.timeout.count()));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(foptions.timeout.count()));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, collectReply);
    requests.push_back(std::move(r));
  }
  if (requests.empty()) return;
  // Pointers into `requests` (a short body lives inside its string) are set once it no longer moves.
  for (Request& r : requests) {
    CURL* e = r.easy.get();
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.c_str());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, r.error.data());
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &r.reply);
    curl_easy_setopt(e, CURLOPT_PRIVATE, &r);
  }
  transfer(requests);
}

// Runs the requests side by side, so a slow member holds up no other; false when stopped.
bool tAlertmanagerSender::Worker::transfer(std::vector<Request>& requests) {
  CURLM* multi = fmulti.get();
  for (Request& r : requests) curl_multi_add_handle(multi, r.easy.get());
  int running = 1;
  bool stopped = false;
  while (running > 0) {
    // A multi error ends the loop; the requests still unfinished are then counted as failed below.
    if (curl_multi_perform(multi, &running) != CURLM_OK) break;
    if (running == 0) break;
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);  // woken at once by a stop
    // On a stop no result is recorded: the members keep their state, and the thread returns.
    if (fowner.fstop.load()) {
      stopped = true;
      break;
    }
  }
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    void* request = nullptr;
    curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &request);
    if (request != nullptr && !stopped) finished(*static_cast<Request*>(request), msg->data.result);
  }
  for (Request& r : requests) {
    curl_multi_remove_handle(multi, r.easy.get());
    // A transfer libcurl gave up on without an answer counts as a failure, so it is retried later.
    if (!r.done && !stopped) finished(r, CURLE_SEND_ERROR);
  }
  return !stopped;
}

void tAlertmanagerSender::Worker::finished(Request& r, CURLcode result) {
  r.done = true;
  Member& m = *r.member;
  long status = 0;
  curl_easy_getinfo(r.easy.get(), CURLINFO_RESPONSE_CODE, &status);
  const steady::time_point now = steady::now();
  // Success means no transfer error and a 2xx status. It clears the resolved alerts, which are now
  // delivered, resets the back-off and schedules the next refresh one resend interval later.
  if (result == CURLE_OK && status >= 200 && status < 300) {
    fowner.fdelivered.fetch_add(1);
    if (m.failing) report("alertmanager: " + m.target.shown + ": delivering again");
    m.failing = false;
    m.changed = false;
    m.resolved.clear();
    m.pause = foptions.firstRetry;
    m.refreshAt = now + foptions.resend;
    return;
  }
  std::string why;
  if (result != CURLE_OK)
    why = r.error[0] != '\0' ? printable(r.error.data()) : curl_easy_strerror(result);
  else {
    // Appended piece by piece: g++ 12 warns (falsely) about "literal" + a temporary string here.
    why = "HTTP ";
    why += std::to_string(status);
    if (!r.reply.empty()) why.append(" ").append(printable(r.reply));
  }
  // Only the first failure in a run is reported; the next success reports the recovery.
  if (!m.failing)
    report("alertmanager: " + m.target.shown + ": " + why + "; retrying (further failures not reported)");
  m.failing = true;
  // The back-off doubles up to maxRetry. With firstRetry 1 s and maxRetry 8 s, successive failures
  // wait 1, 2, 4, 8, 8 s, and the kept resolved alerts go out with each retry.
  m.retryAt = now + m.pause;
  m.pause = std::min(m.pause * 2, foptions.maxRetry);
}

// ---------------------------------------------------------------- the owner's side

tAlertmanagerSender::tAlertmanagerSender(std::vector<Target> targets, Problem onProblem, Options options)
    : ftargets(std::move(targets)), fqueue(options.capacity) {
  curlGlobalInit();
  fworker = std::make_unique<Worker>(*this, std::move(onProblem), options);
  fthread = std::thread([this] { fworker->run(); });
}

tAlertmanagerSender::~tAlertmanagerSender() {
  // The thread is joined in the destructor body, before any member it uses is destroyed.
  stop();
}

void tAlertmanagerSender::stop() {
  // The flag is set first. Then the queue is closed to wake a waiting take(), and libcurl is woken
  // from its poll, so the thread sees the stop from either wait before join() returns.
  fstop.store(true);
  fqueue.close();
  if (fworker && fworker->fmulti) curl_multi_wakeup(fworker->fmulti.get());
  if (fthread.joinable()) fthread.join();
}
