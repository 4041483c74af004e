#include "shell/gtk_shell.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "lib/dispatcher.hpp"
#include "lib/run_assets.hpp"
#include "lib/run_config.hpp"
#include "shell/bridge_script.hpp"
#include "shell/glib_owners.hpp"
#include "shell/page_message.hpp"
#include "shell/window_frame.hpp"
#include "shell/window_icon.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace quorvane {

struct GtkDesktopShell::Window {
  const AppConfig* config = nullptr;
  Dispatcher* dispatcher = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};

namespace {

const std::string kOriginPrefix = std::string(kAppOrigin) + "/";

bool is_app_address(const char* uri) { return uri && starts_with(uri, kOriginPrefix); }

using MainThreadJob = std::move_only_function<void()>;

// Runs fn on the main thread (at once when called there); the job, and what it owns, goes
// where it ran.
void on_main_thread(MainThreadJob fn) {
  auto* job = new MainThreadJob(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<MainThreadJob*>(data))();
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer data) { delete static_cast<MainThreadJob*>(data); });
}

void refuse_request(WebKitURISchemeRequest* request, const char* text) {
  const GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// The asset as a 200 answer; a page comes with the content security policy.
GObjectPtr<WebKitURISchemeResponse> asset_response(const ServedAsset& asset, const AppConfig& config) {
  const gsize length = asset.bytes.size();
  const GBytesPtr bytes(g_bytes_new(asset.bytes.data(), length));
  const GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(length)));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_response_set_content_type(response.get(), asset.media_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (asset.is_html()) {
    const std::string policy(config.content_security_policy);
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // the response takes the headers
  return response;
}

void serve_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* config = static_cast<const AppConfig*>(data);
  if (!is_app_address(webkit_uri_scheme_request_get_uri(request)))
    return refuse_request(request, "not an address of the app");
  const auto asset = serve_asset(config->assets, webkit_uri_scheme_request_get_path(request));
  if (!asset) return refuse_request(request, asset.error().c_str());
  webkit_uri_scheme_request_finish_with_response(request, asset_response(*asset, *config).get());
}

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (is_app_address(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action))))
      webkit_policy_decision_use(decision);
    else
      webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// The window drag is the one window operation the page may ask for.
void start_window_drag(GtkWidget* window) {
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(window), GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
}

// Answers the page's message; the JSCValue is made on the main thread in the message's context.
void answer(WebKitScriptMessageReply* reply, JSCContext* context, const Json& answer) {
  const std::string text = json_text(answer);
  const GObjectPtr<JSCValue> value(jsc_value_new_string(context, text.c_str()));
  webkit_script_message_reply_return_value(reply, value.get());
}

// A page call handed to the dispatcher: its reply and the context the answer is made in, both
// held until the answer has been given on the main thread.
struct PendingAnswer {
  ScriptReplyPtr reply;
  GObjectPtr<JSCContext> context;
};

// The dispatcher's copies of the reply share the call; the one answer moves it to the main
// thread, so its references are released there and never on a worker.
Reply answer_later(WebKitScriptMessageReply* reply, JSCContext* context) {
  auto call = std::make_shared<PendingAnswer>(
      PendingAnswer{ScriptReplyPtr(webkit_script_message_reply_ref(reply)), share_object(context)});
  return [call](Result<Json> result) {
    Json reply_json = result ? Json{{"ok", std::move(*result)}} : Json{{"err", result.error()}};
    on_main_thread([pending = std::move(*call), reply_json = std::move(reply_json)] {
      answer(pending.reply.get(), pending.context.get(), reply_json);
    });
  };
}

// The page's message as a JSON value; none when it is no string or not JSON.
std::optional<Json> message_json(JSCValue* value) {
  if (!jsc_value_is_string(value)) return std::nullopt;
  const GCharPtr text(jsc_value_to_string(value));
  return parse_json(text.get());
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* window = static_cast<GtkDesktopShell::Window*>(data);
  JSCContext* context = jsc_value_get_context(value);
  const char* page = webkit_web_view_get_uri(window->view);
  PageMessage message = is_app_address(page) ? read_page_message(message_json(value)) : RefusedMessage{};
  if (std::holds_alternative<WindowDrag>(message)) {
    start_window_drag(window->window);
    answer(reply, context, Json{{"ok", nullptr}});
    return TRUE;
  }
  auto* call = std::get_if<CommandCall>(&message);
  if (!call) {
    answer(reply, context, Json{{"err", "refused"}});
    return TRUE;
  }
  try {
    window->dispatcher->dispatch(call->name, std::move(call->args), answer_later(reply, context));
  } catch (...) {
    std::terminate();  // a broken invariant in a quick command ends the program
  }
  return TRUE;
}

// The view's context with its data folders from WEBVIEW2_USER_DATA_FOLDER. An empty value
// counts as unset: it would name "data" and "cache" in the current folder.
GObjectPtr<WebKitWebContext> make_web_context() {
  const char* folder = std::getenv("WEBVIEW2_USER_DATA_FOLDER");
  if (!folder || !*folder) return GObjectPtr<WebKitWebContext>(webkit_web_context_new());
  const std::filesystem::path base(folder);
  const GObjectPtr<WebKitWebsiteDataManager> manager(WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", (base / "data").c_str(),
                   "base-cache-directory", (base / "cache").c_str(), nullptr)));
  return GObjectPtr<WebKitWebContext>(webkit_web_context_new_with_website_data_manager(manager.get()));
}

GObjectPtr<WebKitUserContentManager> make_content_manager(GtkDesktopShell::Window* window) {
  GObjectPtr<WebKitUserContentManager> manager(webkit_user_content_manager_new());
  const std::string allowed = kOriginPrefix + "*";
  const char* allow_list[] = {allowed.c_str(), nullptr};
  const UserScriptPtr script(webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr));
  webkit_user_content_manager_add_script(manager.get(), script.get());
  g_signal_connect(manager.get(), "script-message-with-reply-received::quorvane", G_CALLBACK(on_script_message),
                   window);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager.get(), "quorvane", nullptr);
  return manager;
}

GObjectPtr<WebKitSettings> make_settings(const AppConfig& config, const ShellOptions& options) {
  return GObjectPtr<WebKitSettings>(webkit_settings_new_with_settings(
      "enable-javascript", TRUE, "enable-developer-extras", config.developer_tools ? TRUE : FALSE,
      "enable-write-console-messages-to-stdout", options.console_to_stdout ? TRUE : FALSE,
      "javascript-can-open-windows-automatically", FALSE, "allow-modal-dialogs", FALSE, nullptr));
}

// The page's view; it comes floating, and the window it is added to owns it from then on. It
// keeps references of its own to the context, the content manager and the settings.
WebKitWebView* make_web_view(WebKitWebContext* context, GtkDesktopShell::Window* window, const AppConfig& config,
                             const ShellOptions& options) {
  const auto content = make_content_manager(window);
  const auto settings = make_settings(config, options);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content.get(), "settings", settings.get(), nullptr));
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  if (!config.developer_tools)
    g_signal_connect(
        view, "context-menu",
        G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) { return TRUE; }),
        nullptr);
  return view;
}

}  // namespace

GtkDesktopShell::GtkDesktopShell(ShellOptions options)
    : options_(std::move(options)), window_(std::make_unique<Window>()) {}

GtkDesktopShell::~GtkDesktopShell() = default;

Result<int> GtkDesktopShell::run(const AppConfig& config, Dispatcher& dispatcher) {
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display (is DISPLAY set?)");
  window_->config = &config;
  window_->dispatcher = &dispatcher;

  // Ours is released when run() returns: the context, and with it the web view's network
  // process, then goes with the view.
  const GObjectPtr<WebKitWebContext> context = make_web_context();
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context.get()),
                                                        kAppScheme);
  webkit_web_context_register_uri_scheme(context.get(), kAppScheme, serve_scheme_request,
                                         const_cast<AppConfig*>(&config), nullptr);
  window_->view = make_web_view(context.get(), window_.get(), config, options_);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  window_->window = window;
  const std::string title(config.window.title);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  set_window_icons(GTK_WINDOW(window));
  gtk_widget_set_size_request(GTK_WIDGET(window_->view), config.window.width, config.window.height);
  gtk_window_set_default_size(GTK_WINDOW(window), config.window.width, config.window.height);
  gtk_window_set_resizable(GTK_WINDOW(window), config.window.resizable);
  if (config.window.centred) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  apply_window_frame(GTK_WINDOW(window), window_->view, config.window);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(window_->view));
  // The view goes with the window: from here on events and window requests find nothing to reach.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* gone = static_cast<GtkDesktopShell::Window*>(data);
                     gone->view = nullptr;
                     gone->window = nullptr;
                     gtk_main_quit();
                   }),
                   window_.get());

  const std::string page = kOriginPrefix + (options_.page.empty() ? std::string(config.window.page) : options_.page);
  webkit_web_view_load_uri(window_->view, page.c_str());
  gtk_widget_show_all(window);
  gtk_main();
  return exit_code_.load();
}

void GtkDesktopShell::emit(std::string_view event, const nlohmann::json& payload) {
  on_main_thread([this, event = std::string(event), text = json_text(payload)] {
    if (!window_->view) return;
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&builder, "{sv}", "event", g_variant_new_string(event.c_str()));
    g_variant_builder_add(&builder, "{sv}", "payload", g_variant_new_string(text.c_str()));
    constexpr const char* body = "if (window.__QUORVANE__) window.__QUORVANE__.deliver(event, payload);";
    webkit_web_view_call_async_javascript_function(window_->view, body, -1, g_variant_builder_end(&builder), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
  });
}

void GtkDesktopShell::minimize() {
  on_main_thread([this] {
    if (window_->window) gtk_window_iconify(GTK_WINDOW(window_->window));
  });
}

void GtkDesktopShell::close() {
  on_main_thread([this] {
    if (window_->window) gtk_window_close(GTK_WINDOW(window_->window));
  });
}

void GtkDesktopShell::exit(int code) {
  exit_code_.store(code);
  on_main_thread([this] {
    if (window_->window) gtk_widget_destroy(window_->window);
  });
}

}  // namespace quorvane
