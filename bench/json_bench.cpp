// The bounded JSON reader against the library's plain parse of the same text, on documents of
// about 1 MB that are wide (100,000 empty objects in an object, and in an array) or deep (many
// values nested to the limit of 256 levels). The two parses alternate within each round and
// each round starts with another document, so a slow spell of the machine falls on both; the
// table gives min and median seconds and their ratios. Our reader's value is checked against
// the plain parse's once per document.
//
// Usage: bench_json [--rounds N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace {

using namespace quorvane;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 100000;

struct Document {
  std::string name;
  std::string text;
  std::vector<double> ours;
  std::vector<double> plain;
};

std::string wide_object() {
  std::string text = "{";
  for (int i = 0; i < kWidth; ++i) text += (i == 0 ? "\"k" : ",\"k") + std::to_string(i) + "\":{}";
  return text + "}";
}

std::string wide_array() {
  std::string text = "[{}";
  for (int i = 1; i < kWidth; ++i) text += ",{}";
  return text + "]";
}

// An array of values that reach the limit of 256 levels with it, brackets in strings among them.
std::string deep_values() {
  const std::string brackets(kJsonDepthLimit - 3, '[');
  const std::string one = brackets + R"([{"a":"[{\"}]"}])" + std::string(brackets.size(), ']');
  std::string text = "[" + one;
  while (text.size() < 1'000'000) text += "," + one;
  return text + "]";
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

template <class Parse>
double seconds_of(Parse parse) {
  const auto start = Clock::now();
  parse();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Both parses of one document, ours first in odd rounds and second in even ones.
bool measure(Document& doc, int round) {
  Json ours_value, plain_value;
  bool readable = false;
  const auto ours = [&] {
    auto value = read_json(doc.text);
    readable = value.has_value();
    if (readable) ours_value = std::move(*value);
  };
  const auto plain = [&] { plain_value = Json::parse(doc.text); };
  if (round % 2 == 1) {
    doc.ours.push_back(seconds_of(ours));
    doc.plain.push_back(seconds_of(plain));
  } else {
    doc.plain.push_back(seconds_of(plain));
    doc.ours.push_back(seconds_of(ours));
  }
  std::printf("round %d  %-16s ours %8.4f s  plain %8.4f s\n", round, doc.name.c_str(), doc.ours.back(),
              doc.plain.back());
  if (round == 1 && (!readable || ours_value != plain_value)) {
    std::fprintf(stderr, "%s: our reader's value differs from the plain parse's\n", doc.name.c_str());
    return false;
  }
  return true;
}

double min_of(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void print_table(const std::vector<Document>& docs) {
  std::printf("\n%-16s %8s %10s %10s %10s %10s %8s %8s\n", "document", "MB", "ours min", "ours med", "plain min",
              "plain med", "median", "min");
  for (const auto& doc : docs)
    std::printf("%-16s %8.2f %10.4f %10.4f %10.4f %10.4f %7.2fx %7.2fx\n", doc.name.c_str(), doc.text.size() / 1e6,
                min_of(doc.ours), median_of(doc.ours), min_of(doc.plain), median_of(doc.plain),
                median_of(doc.ours) / median_of(doc.plain), min_of(doc.ours) / min_of(doc.plain));
  std::printf("(ours / plain; load average %s)\n", load_average().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 9;
  for (int i = 1; i + 1 < argc; i += 2)
    if (std::string(argv[i]) == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));

  std::vector<Document> docs;
  docs.push_back({"wide object", wide_object(), {}, {}});
  docs.push_back({"wide array", wide_array(), {}, {}});
  docs.push_back({"deep values", deep_values(), {}, {}});
  for (int round = 1; round <= rounds; ++round) {
    std::printf("-- round %d, load average %s\n", round, load_average().c_str());
    for (std::size_t k = 0; k < docs.size(); ++k)
      if (!measure(docs[(k + round) % docs.size()], round)) return 1;
  }
  print_table(docs);
  return 0;
}
