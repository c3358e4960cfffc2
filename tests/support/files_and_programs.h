// Files and programs as the tests use them: whole files read and written,
// a program run to its end with its output and exit status.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <string>

namespace kestrova::testing {

// The file's bytes, or none when it cannot be read.
inline QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// For a fixture the test cannot do without: the test program stops when it
// cannot be written.
inline void WriteAll(const QString& path, const std::string& bytes) {
  if (!WriteBytes(path, QByteArray::fromStdString(bytes))) qFatal("cannot write %s", qUtf8Printable(path));
}

struct Result {
  int exitCode = -1;  // -1: the program did not exit normally
  QByteArray out, err;
  // Lines of standard output without their line ends.
  QList<QByteArray> Lines() const {
    QList<QByteArray> lines = out.split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();
    for (QByteArray& l : lines)
      if (l.endsWith('\r')) l.chop(1);
    return lines;
  }
};

// Runs `program` in a UTF-8 C locale, without the cores' environment
// variables (KESTROVA_SERIAL, KESTROVA_PARALLEL) unless `extraEnv`
// ("NAME=value") sets them. A program still running after `timeoutMs` is
// killed: exit code -1, "timed out" on its standard error.
inline Result RunProgram(const QString& program, const QStringList& args, const QStringList& extraEnv = {},
                         int timeoutMs = 300000) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("LC_ALL", "C.UTF-8");
  env.remove("KESTROVA_SERIAL");
  env.remove("KESTROVA_PARALLEL");
  for (const QString& e : extraEnv) env.insert(e.section('=', 0, 0), e.section('=', 1));
  p.setProcessEnvironment(env);
  p.start(program, args);
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished();
    return {-1, p.readAllStandardOutput(), p.readAllStandardError() + "\n" + program.toUtf8() + ": timed out\n"};
  }
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
          p.readAllStandardError()};
}

}  // namespace kestrova::testing
