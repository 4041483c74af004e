// A program's windows as assistive technology reads them over AT-SPI: a snapshot of one
// application's accessibility tree, for the window tests.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::test {

struct AccessibleNode {
  std::string role;  // AT-SPI's name for it: "push button", "entry", "password text", "document web", ...
  std::string name;
  std::string text;      // what its text holds, without the marks that stand for its children
  bool showing = false;  // laid out on screen: neither hidden itself nor inside something hidden
  bool enabled = false;
  int x = 0, y = 0, width = 0, height = 0;  // on the screen
  std::vector<AccessibleNode> children;

  // The first node of this subtree that matches, depth first; none when no node does.
  const AccessibleNode* find(const std::function<bool(const AccessibleNode&)>& matches) const;
  // The names and texts of the subtree's showing nodes, one a line, for looking texts up.
  std::string words() const;
};

// The tree of the application with that process id, read whole; none while the application has
// not joined the accessibility bus or when a part of it could not be read.
std::optional<AccessibleNode> read_accessible_tree(std::uint32_t pid);

}  // namespace quorvane::test
