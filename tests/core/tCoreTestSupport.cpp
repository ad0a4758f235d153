/*
 * Gives each core test a private directory under the system temp folder, deleted with all its
 * contents when the object goes. It also provides whole-file text read and write helpers, and
 * pumpUntil, which polls a condition while running the Qt event loop.
 */
#include "tCoreTestSupport.h"

#include <stdlib.h>

#include <QCoreApplication>
#include <fstream>
#include <iterator>
#include <thread>

#include "tPassword.h"

tTempDir::tTempDir() {
  // Every core test works in such a directory; none of them is about the production hashing cost.
  setPasswordCostForTesting(true);
  std::string tmpl = (std::filesystem::temp_directory_path() / "tarvelion-core-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in the buffer itself and creates the directory with owner-only
  // access.
  fpath = mkdtemp(tmpl.data());
}

tTempDir::~tTempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing if removal fails.
  std::filesystem::remove_all(fpath, ec);
}

std::string readFileText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void writeFileText(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    // Each pass handles events for up to 20 ms and then sleeps 2 ms, so the deadline is checked
    // about every 22 ms plus the time done() takes.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}
