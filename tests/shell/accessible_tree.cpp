#include "accessible_tree.hpp"

#include <atspi/atspi.h>

#include <memory>

namespace quorvane::test {
namespace {

struct Unref {
  void operator()(void* object) const { g_object_unref(object); }
};
template <typename T>
using Ref = std::unique_ptr<T, Unref>;

// One tree is read with many calls; a call that fails spoils the whole snapshot.
class TreeReader {
 public:
  bool failed() const { return failed_; }

  AccessibleNode read(AtspiAccessible* accessible) {
    AccessibleNode node;
    node.role = take(atspi_accessible_get_role_name(accessible, Call(*this)));
    node.name = take(atspi_accessible_get_name(accessible, Call(*this)));
    read_states(accessible, node);
    read_text(accessible, node);
    read_extents(accessible, node);
    const int count = atspi_accessible_get_child_count(accessible, Call(*this));
    for (int i = 0; i < count && !failed_; ++i) {
      const Ref<AtspiAccessible> child(atspi_accessible_get_child_at_index(accessible, i, Call(*this)));
      if (child) node.children.push_back(read(child.get()));
    }
    return node;
  }

 private:
  // The error out-parameter of one call, noted when the call has returned.
  class Call {
   public:
    explicit Call(TreeReader& reader) : reader_(reader) {}
    ~Call() {
      if (!error_) return;
      reader_.failed_ = true;
      g_error_free(error_);
    }
    operator GError**() { return &error_; }

   private:
    TreeReader& reader_;
    GError* error_ = nullptr;
  };

  static std::string take(gchar* text) {
    std::string copy = text ? text : "";
    g_free(text);
    return copy;
  }

  static void read_states(AtspiAccessible* accessible, AccessibleNode& node) {
    const Ref<AtspiStateSet> states(atspi_accessible_get_state_set(accessible));
    node.showing = atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING);
    node.enabled = atspi_state_set_contains(states.get(), ATSPI_STATE_ENABLED);
  }

  void read_text(AtspiAccessible* accessible, AccessibleNode& node) {
    const Ref<AtspiText> text(atspi_accessible_get_text_iface(accessible));
    if (!text) return;
    const int count = atspi_text_get_character_count(text.get(), Call(*this));
    node.text = take(atspi_text_get_text(text.get(), 0, count, Call(*this)));
    // U+FFFC stands where a child object sits in the text.
    const std::string object_mark = "\xEF\xBF\xBC";
    for (auto at = node.text.find(object_mark); at != std::string::npos; at = node.text.find(object_mark))
      node.text.erase(at, object_mark.size());
  }

  void read_extents(AtspiAccessible* accessible, AccessibleNode& node) {
    const Ref<AtspiComponent> component(atspi_accessible_get_component_iface(accessible));
    if (!component) return;
    AtspiRect* box = atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, Call(*this));
    if (!box) return;
    node.x = box->x, node.y = box->y, node.width = box->width, node.height = box->height;
    g_free(box);
  }

  bool failed_ = false;
};

// The desktop, its children the applications on the accessibility bus.
AtspiAccessible* desktop() {
  static AtspiAccessible* const kDesktop = [] {
    atspi_init();
    // Under load the page may take a while to answer; a call that fails spoils a snapshot.
    atspi_set_timeout(5000, 15000);
    return atspi_get_desktop(0);
  }();
  return kDesktop;
}

}  // namespace

// Under AddressSanitizer, allocation stacks are unwound whole: the AT-SPI library keeps no frame
// pointers, and the suppression of its own small leaks names it, which only a whole stack shows.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

const AccessibleNode* AccessibleNode::find(const std::function<bool(const AccessibleNode&)>& matches) const {
  if (matches(*this)) return this;
  for (const auto& child : children)
    if (const auto* found = child.find(matches)) return found;
  return nullptr;
}

std::string AccessibleNode::words() const {
  std::string all;
  if (showing) {
    for (const auto* word : {&name, &text})
      if (!word->empty()) all += *word + "\n";
  }
  for (const auto& child : children) all += child.words();
  return all;
}

std::optional<AccessibleNode> read_accessible_tree(std::uint32_t pid) {
  AtspiAccessible* root = desktop();
  // The library keeps what it read before, and nothing here keeps that up to date.
  atspi_accessible_clear_cache(root);
  const int count = atspi_accessible_get_child_count(root, nullptr);
  for (int i = 0; i < count; ++i) {
    const Ref<AtspiAccessible> application(atspi_accessible_get_child_at_index(root, i, nullptr));
    if (!application || atspi_accessible_get_process_id(application.get(), nullptr) != pid) continue;
    TreeReader reader;
    AccessibleNode tree = reader.read(application.get());
    if (reader.failed()) return std::nullopt;
    return tree;
  }
  return std::nullopt;
}

}  // namespace quorvane::test
