// Writes the chassis pictures and icons into <out>/res and the alarm sound into <out>.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <cstdio>

#include "AlarmWav.h"
#include "ChassisArt.h"
#include "IconArt.h"

namespace {

// 92 is QImage::save's quality argument. It matters for the JPG pictures; PNG output stays
// lossless whatever its value.
bool save(const QImage& img, const QString& path, const char* format) {
  if (img.save(path, format, 92)) return true;
  std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: tarvelion-resgen <output directory>\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  // mkpath creates res and any missing parents. If it fails, the program returns 1 before writing
  // anything.
  if (!out.mkpath(QStringLiteral("res"))) return 1;
  const QString res = out.filePath(QStringLiteral("res")) + '/';

  using namespace resgen;
  // Failures are AND-ed into ok rather than returned at once, so every file is still attempted and
  // any single failure makes the exit status 1.
  bool ok = true;
  ok &= save(drawMultiPort(tMultiKind::EOC16), res + "EOC16.jpg", "JPG");
  ok &= save(drawMultiPort(tMultiKind::EOU16), res + "EOU16.jpg", "JPG");
  ok &= save(drawMultiPort(tMultiKind::EOC8), res + "EOC8.jpg", "JPG");
  ok &= save(drawMultiPort(tMultiKind::EOU8), res + "EOU8.jpg", "JPG");
  ok &= save(drawMultiPort(tMultiKind::EOU10), res + "EOU10.jpg", "JPG");
  ok &= save(drawFourPort(tFourKind::EOC4), res + "EOC4.jpg", "JPG");
  ok &= save(drawFourPort(tFourKind::EOU4), res + "EOU4.jpg", "JPG");
  ok &= save(drawFourPort(tFourKind::VEC4), res + "VEC4.jpg", "JPG");
  ok &= save(drawLinkOn(), res + "linkon.jpg", "JPG");
  // The same index set that drawNodeIcon distinguishes; each index becomes nodeN.png.
  for (int i : {1, 2, 3, 4, 7, 8})
    ok &= save(drawNodeIcon(i), res + QStringLiteral("node%1.png").arg(i), "PNG");
  for (const char* name :
       {"lock", "users", "exit", "settings", "alarm", "soundon", "soundoff", "log", "help", "ping"})
    ok &= save(drawMenuIcon(QString::fromLatin1(name)), res + name + ".png", "PNG");

  // The sound goes into the output directory itself, not into res.
  QFile wav(out.filePath(QStringLiteral("ALARM.wav")));
  const QByteArray bytes = makeAlarmWav();
  // The write counts only if every byte of the WAV was written.
  ok &= wav.open(QIODevice::WriteOnly) && wav.write(bytes) == bytes.size();
  return ok ? 0 : 1;
}
