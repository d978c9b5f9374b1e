#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <limits>
#include <map>
#include <vector>

// During a call with voices separated, checks each final phrase of the
// layered transcriber (which hears everything mixed) against what the two
// split transcribers ("call" and "me") wrote around the same time, and
// hands on the words neither of them has, with the phrase's time. Main
// thread only; times are seconds since 1970.
class LayeredBaseline {
 public:
  struct Heard {
    double t = 0;
    QString text;
  };
  struct Pending {
    Heard heard;
    int tries = 0;
  };
  struct Volatile {
    QString text;
    double at = 0;
  };

  static constexpr double hold = 6.0;
  static constexpr double lookback = 90.0;
  static constexpr double volatileFresh = 15.0;
  static constexpr int retries = 3;
  static constexpr double keepFor = 300.0;

  std::function<void(const QString& missed, double t)> emit;

  void splitHeard(const QString& source, const QString& finalText, const QString& volatileText, double at);
  void layeredFinal(const QString& text, double at);
  void tick(double now);
  int words(const QString& source, double since, double now) const;
  int layeredWords(double since) const;
  QString wrote(const QString& source, double since, double until = std::numeric_limits<double>::max(),
                bool withVolatile = false, double now = 0) const;
  bool hasPending() const { return !pending_.empty(); }
  void reset();

  const std::vector<Pending>& pending() const { return pending_; }

 private:
  QStringList coverOf(double t, double now, bool withVolatile) const;
  bool fresh(const Volatile& v, double now) const { return now - v.at <= volatileFresh; }

  std::map<QString, std::vector<Heard>> finals_;
  std::map<QString, Volatile> volatile_;
  std::vector<Pending> pending_;
  std::vector<Heard> layered_;
};
