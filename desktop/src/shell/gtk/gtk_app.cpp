#include "desktop/src/shell/gtk/gtk_app.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cctype>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>

#include "base/platform/process.h"
#include "base/platform/system.h"
#include "desktop/src/shell/bridge.h"
#include "desktop/src/shell/dispatcher.h"
#include "desktop/src/shell/gtk/gtk_dialogs.h"
#include "desktop/src/shell/quit.h"
#include "desktop/src/shell/startup.h"
#include "desktop/src/shell/states.h"
#include "desktop/src/targets/setup.h"
#include "desktop/src/update/updater_commands.h"
#include "desktop/src/window/graphics_device.h"
#include "desktop/src/window/main_window_aspect.h"
#include "desktop/src/window/page_recovery.h"

namespace tollvane::desktop::gtk {

namespace {

constexpr const char* kScheme = "tollvane";
constexpr const char* kStartOrigin = "tollvane://localhost/";

// The page's two theme backgrounds.
constexpr GdkRGBA kDarkBackground{8 / 255.0, 8 / 255.0, 11 / 255.0, 1};
constexpr GdkRGBA kLightBackground{239 / 255.0, 236 / 255.0, 233 / 255.0, 1};

// Whether GTK asks for dark colours, as the web view reads it for the page's
// "prefers-color-scheme": the dark preference, or a dark variant of the theme.
bool gtkPrefersDark() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return false;
  gboolean dark = FALSE;
  gchar* theme = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &theme, nullptr);
  std::string name = theme ? theme : "";
  g_free(theme);
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return dark || name.ends_with("-dark") || name.ends_with(":dark");
}

std::string hexColour(const GdkRGBA& c) {
  char out[8];
  std::snprintf(out, sizeof out, "#%02x%02x%02x", static_cast<unsigned>(c.red * 255 + 0.5),
                static_cast<unsigned>(c.green * 255 + 0.5), static_cast<unsigned>(c.blue * 255 + 0.5));
  return out;
}

// What the web process may keep. Left to itself WebKit lets it reach a third
// of the machine's memory (at most 1 GB) before it gives anything back, so
// what one visit of each view, a benchmark's live rows or a larger window
// once needed (the allocators' free pages, the compositor's tiles, decoded
// fonts and images, compiled script) stays for the app's whole life. One page
// of this app needs far less: past the conservative share of this limit the
// process drops its caches and returns free pages at each check, past the
// strict share it also drops compiled code and collects at once. The limit
// never ends the process (no kill threshold): a page lost to it would be
// worse than the memory.
constexpr unsigned kWebProcessMemoryLimitMB = 400;
constexpr double kWebProcessConservativeShare = 0.4;  // 160 MB
constexpr double kWebProcessStrictShare = 0.6;        // 240 MB
constexpr double kWebProcessCheckSeconds = 20;

// The app's own web context, for the memory settings its web process is
// started with (the default context takes none).
WebKitWebContext* appWebContext() {
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(memory, kWebProcessMemoryLimitMB);
  webkit_memory_pressure_settings_set_conservative_threshold(memory, kWebProcessConservativeShare);
  webkit_memory_pressure_settings_set_strict_threshold(memory, kWebProcessStrictShare);
  webkit_memory_pressure_settings_set_poll_interval(memory, kWebProcessCheckSeconds);
  auto* web = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  return web;
}

class PoolRuntime : public Runtime {
 public:
  void spawn(std::function<void()> task) override { boost::asio::post(pool_, std::move(task)); }

 private:
  // Command bodies wait on child processes (a sign-in for up to 15 minutes),
  // so the pool has room for several at once.
  boost::asio::thread_pool pool_{16};
};

class MainWindow : public Window {
 public:
  explicit MainWindow(GtkWindow* w) : w_(w) {}
  std::string label() const override { return "main"; }
  std::optional<bool> isMaximized() override { return gtk_window_is_maximized(w_) != FALSE; }
  std::optional<bool> isFullscreen() override {
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w_));
    if (!g) return std::nullopt;
    return (gdk_window_get_state(g) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  }
  std::optional<double> scaleFactor() override { return gtk_widget_get_scale_factor(GTK_WIDGET(w_)); }
  std::optional<std::pair<unsigned, unsigned>> workArea() override {
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w_));
    if (!g) return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(g), g);
    if (!monitor) return std::nullopt;
    GdkRectangle area{}, frame{};
    gdk_monitor_get_workarea(monitor, &area);
    // The frame a window manager adds takes room too.
    gdk_window_get_frame_extents(g, &frame);
    const int extraW = std::max(0, frame.width - gdk_window_get_width(g));
    const int extraH = std::max(0, frame.height - gdk_window_get_height(g));
    const int s = gtk_widget_get_scale_factor(GTK_WIDGET(w_));
    const int w = (area.width - extraW) * s, h = (area.height - extraH) * s;
    if (w <= 0 || h <= 0) return std::nullopt;
    return std::pair<unsigned, unsigned>(static_cast<unsigned>(w), static_cast<unsigned>(h));
  }
  bool setSize(unsigned width, unsigned height) override {
    double s = gtk_widget_get_scale_factor(GTK_WIDGET(w_));
    gtk_window_resize(w_, std::max(1, static_cast<int>(width / s)), std::max(1, static_cast<int>(height / s)));
    return true;
  }
  bool unminimize() override {
    gtk_window_deiconify(w_);
    return true;
  }
  bool show() override {
    gtk_widget_show(GTK_WIDGET(w_));
    return true;
  }
  bool focus() override {
    gtk_window_present(w_);
    return true;
  }

 private:
  GtkWindow* w_;
};

class Shell : public AppHandle {
 public:
  Shell(AppContext& ctx, std::vector<std::string> args, WindowProbe* probe)
      : ctx_(ctx),
        args_(std::move(args)),
        dispatcher_(Services{this, &states_, &runtime_}),
        bridge_(
            ctx_, dispatcher_,
            [this](const std::string& w, std::uint64_t page, std::string s) { post(w, page, std::move(s)); },
            [](const std::string& url) { return platform::openURL(url); }),
        probe_(probe) {
    init_updater_state(states_.updater, ctx_.updater, ctx_.package.versionText);
    if (probe_) probe_->configureUpdater(states_.updater);
  }

  base::Error create();
  int run() {
    gtk_main();
    return status_;
  }
  // Once the window has closed: the process ends without tearing anything
  // down, so what must not outlive it is stopped here.
  void quit() {
    stop_at_quit(states_);
    if (probe_) probe_->note("stopped");
  }

  // AppHandle
  bool emitTo(const std::string& label, const std::string& event, const base::ojson& payload) override {
    bridge_.emit(label, event, payload);
    return true;
  }
  Window* window(const std::string& label) override { return label == "main" && main_ ? &*main_ : nullptr; }
  Dialogs* dialogs() override { return &dialogs_; }
  const std::vector<std::string>& launchArgs() const override { return args_; }
  void exit(int status) override {
    status_ = status;
    gtk_main_quit();
  }
  bool restart(const std::vector<std::string>& args) override {
    if (probe_ && probe_->recordsRestart(args)) return true;
    auto self = platform::currentExecutable();
    if (!self) return false;
    platform::SpawnOptions opt;
    opt.argv = {self->string()};
    opt.argv.insert(opt.argv.end(), args.begin(), args.end());
    opt.in = opt.out = opt.err = platform::Stdio::Null;
    opt.detach = true;
    return platform::spawn(opt).ok();
  }

 private:
  struct Posted {
    Shell* shell;
    std::string window;
    std::uint64_t page;  // the page it is for; 0 for any
    std::string script;
  };

  // From any thread: the script is evaluated by the main loop, in order.
  void post(const std::string& window, std::uint64_t page, std::string script) {
    g_idle_add_full(G_PRIORITY_DEFAULT, &Shell::onPosted, new Posted{this, window, page, std::move(script)}, nullptr);
  }
  static gboolean onPosted(gpointer data) {
    std::unique_ptr<Posted> p(static_cast<Posted*>(data));
    p->shell->evaluate(p->window, p->page, p->script);
    return G_SOURCE_REMOVE;
  }
  void evaluate(const std::string& window, std::uint64_t page, const std::string& script);
  static void onEvaluated(GObject* view, GAsyncResult* res, gpointer data);

  static void onScheme(WebKitURISchemeRequest* req, gpointer data);
  static void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer data);
  static gboolean onConfigure(GtkWidget*, GdkEventConfigure* e, gpointer data);
  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent ev, gpointer data);
  static void onWebProcessEnded(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data);
  static gboolean onReload(gpointer data);
  void showPageGoneMessage();
  static void onThemeColour(GObject* view, GParamSpec*, gpointer data);
  void setBackground(const GdkRGBA& colour);
  static void onDestroy(GtkWidget*, gpointer data) { static_cast<Shell*>(data)->exit(0); }
  static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto* self = static_cast<Shell*>(data);
    return self->dialogs_.showScriptDialog(dialog, self->ctx_.windows.front().title);
  }
  static gboolean onTimeout(gpointer data);
  static gboolean onRequests(gpointer data);
  static void onInspected(GObject* view, GAsyncResult* res, gpointer data);
  static void onPictured(GObject* view, GAsyncResult* res, gpointer data);
  // Writes a snapshot's result to the file; notes the outcome.
  void savePicture(GObject* view, GAsyncResult* res, const std::string& file);
  // The window as GTK draws it (the plain message in place of the page).
  void pictureWindow(const std::string& file);
  void finishTestRun();
  static void onPageText(GObject* view, GAsyncResult* res, gpointer data);
  void snapshotAndExit();
  static void onSnapshot(GObject* view, GAsyncResult* res, gpointer data);

  AppContext& ctx_;
  std::vector<std::string> args_;
  ManagedStates states_;
  PoolRuntime runtime_;
  Dispatcher dispatcher_;
  Bridge bridge_;
  WindowProbe* probe_;  // none in the shipped app
  GtkWindow* gtkWindow_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::optional<MainWindow> main_;
  GtkDialogs dialogs_{[this] { return gtkWindow_; }};
  int status_ = 0;
  bool finishing_ = false;
  PageRecovery recovery_;
  std::string reloadAddress_;  // where the page is loaded again
  // The page is given up on: the window shows the plain message in its place.
  bool pageGone_ = false;
};

void Shell::onScheme(WebKitURISchemeRequest* req, gpointer data) {
  auto* self = static_cast<Shell*>(data);
  auto notFound = [req] {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found");
    webkit_uri_scheme_request_finish_error(req, error);
    g_error_free(error);
  };
  const char* uri = webkit_uri_scheme_request_get_uri(req);
  if (!isAppOrigin(uri ? uri : "")) return notFound();
  const char* rawPath = webkit_uri_scheme_request_get_path(req);
  char* path = g_uri_unescape_string(rawPath && *rawPath ? rawPath : "/", nullptr);
  auto asset = self->ctx_.assets.get(path ? path : "/", self->ctx_.csp);
  g_free(path);
  if (!asset) return notFound();
  auto* bytes = new std::string(std::move(asset->bytes));
  GBytes* gb = g_bytes_new_with_free_func(
      bytes->data(), bytes->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gb);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes->size()));
  webkit_uri_scheme_response_set_status(resp, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(resp, asset->mimeType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset->mimeType.c_str());
  if (asset->csp) soup_message_headers_append(headers, "Content-Security-Policy", asset->csp->c_str());
  webkit_uri_scheme_response_set_http_headers(resp, headers);
  webkit_uri_scheme_request_finish_with_response(req, resp);
  g_object_unref(resp);
  g_object_unref(stream);
  g_bytes_unref(gb);
}

void Shell::onMessage(WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer data) {
  auto* self = static_cast<Shell*>(data);
  JSCValue* v = webkit_javascript_result_get_js_value(r);
  if (!jsc_value_is_string(v)) return;
  char* text = jsc_value_to_string(v);
  std::string message = text ? text : "";
  g_free(text);
  if (self->probe_) self->probe_->received(message);
  // The caller is the web view that received the message and the page it
  // shows now; the message itself has no say in either.
  const char* uri = webkit_web_view_get_uri(self->view_);
  self->bridge_.receive(Caller{"main", "main", uri ? uri : ""}, message);
}

struct Evaluated {
  Shell* shell;
  std::uint64_t replyId;  // 0 when the script is no reply
};

void Shell::evaluate(const std::string& window, std::uint64_t page, const std::string& script) {
  if (window != "main" || !view_ || pageGone_) return;
  std::uint64_t replyId = 0;
  constexpr std::string_view replyPrefix = "window.__TOLLVANE__.reply(";
  // An answer for a page that is gone: the page there now may have made a
  // call of the same number.
  if (page != 0 && !bridge_.current(window, page)) {
    if (probe_) probe_->note("dropped", script.substr(0, script.find(',')));
    return;
  }
  if (probe_) {
    probe_->note("evaluate", script);
    if (script.rfind(replyPrefix, 0) == 0) replyId = std::strtoull(script.c_str() + replyPrefix.size(), nullptr, 10);
  }
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, &Shell::onEvaluated, new Evaluated{this, replyId});
}

void Shell::onEvaluated(GObject* view, GAsyncResult* res, gpointer data) {
  std::unique_ptr<Evaluated> e(static_cast<Evaluated*>(data));
  GError* error = nullptr;
  JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), res, &error);
  if (v) g_object_unref(v);
  Shell* self = e->shell;
  if (self->probe_) {
    if (error) self->probe_->note("evaluate-failed", error->message);
    // The page has run the reply: what it shows next can be acted on.
    if (e->replyId) self->probe_->note("evaluated", std::to_string(e->replyId));
    if (e->replyId && self->probe_->exitsAfter(e->replyId)) self->finishTestRun();
  }
  if (error) g_error_free(error);
}

gboolean Shell::onConfigure(GtkWidget* w, GdkEventConfigure* e, gpointer data) {
  auto* self = static_cast<Shell*>(data);
  if (self->main_) {
    int s = gtk_widget_get_scale_factor(w);
    enforce_main_window_aspect(*self->main_,
                               ResizeEvent{static_cast<unsigned>(e->width * s), static_cast<unsigned>(e->height * s)});
  }
  return FALSE;
}

void Shell::onLoadChanged(WebKitWebView* view, WebKitLoadEvent ev, gpointer data) {
  auto* self = static_cast<Shell*>(data);
  if (ev == WEBKIT_LOAD_STARTED) self->bridge_.forgetListeners("main");
  // From here the page's scripts are the new page's.
  if (ev == WEBKIT_LOAD_COMMITTED) self->bridge_.pageReplaced("main");
  if (ev == WEBKIT_LOAD_FINISHED) self->recovery_.loadFinished(PageRecovery::Clock::now());
  if (self->probe_ && ev == WEBKIT_LOAD_FINISHED) {
    const char* uri = webkit_web_view_get_uri(view);
    self->probe_->note("load-finished", uri ? uri : "");
  }
}

// The web process behind the page ended: the page is gone, with its
// listeners and whatever only it could follow. It is loaded again (from the
// main loop, once this signal is through), or, when it ended again soon
// after it came back, the window says so in a plain message of its own.
void Shell::onWebProcessEnded(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* self = static_cast<Shell*>(data);
  if (self->pageGone_) return;
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                    : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API   ? "was terminated"
                                                                       : "crashed";
  self->bridge_.pageReplaced("main");
  self->bridge_.forgetListeners("main");
  stop_for_lost_page(self->states_);
  if (self->probe_) self->probe_->note("web-process-ended", why);
  if (self->recovery_.processEnded(PageRecovery::Clock::now()) == PageEndAction::Reload) {
    std::cerr << "the window's web process " << why << "; loading its page again\n";
    // The address the page last showed (its view in the query), which the
    // web view forgets once this signal is through.
    const char* uri = webkit_web_view_get_uri(self->view_);
    const std::string start = std::string(kStartOrigin) + self->ctx_.windows.front().page;
    self->reloadAddress_ = reload_address(uri ? uri : "", start);
    g_idle_add(&Shell::onReload, self);
    return;
  }
  std::cerr << "the window's web process " << why << " again soon after its page was loaded again\n";
  self->showPageGoneMessage();
}

gboolean Shell::onReload(gpointer data) {
  auto* self = static_cast<Shell*>(data);
  if (self->pageGone_) return G_SOURCE_REMOVE;
  if (self->probe_) self->probe_->note("reload", self->reloadAddress_);
  webkit_web_view_load_uri(self->view_, self->reloadAddress_.c_str());
  return G_SOURCE_REMOVE;
}

// In the web view's place: no web process is needed to show it. In the
// page's last language (its spend snapshot names it), else English.
void Shell::showPageGoneMessage() {
  pageGone_ = true;
  std::string language;
  if (auto snapshot = states_.menuBar.snapshot.lock()) language = (*snapshot)->locale;
  // The web view stays alive: work already handed to it may still refer to it.
  g_object_ref(view_);
  gtk_container_remove(GTK_CONTAINER(gtkWindow_), GTK_WIDGET(view_));
  GtkWidget* label = gtk_label_new(std::string(page_gone_message(language)).c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
  gtk_label_set_selectable(GTK_LABEL(label), TRUE);
  // At its natural width (at most the 60 characters), in the middle.
  gtk_widget_set_halign(label, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_start(label, 32);
  gtk_widget_set_margin_end(label, 32);
  gtk_container_add(GTK_CONTAINER(gtkWindow_), label);
  gtk_widget_show(label);
  if (probe_) {
    // What the window shows now, read back from it.
    GtkWidget* shown = gtk_bin_get_child(GTK_BIN(gtkWindow_));
    probe_->note("plain-message", GTK_IS_LABEL(shown) ? gtk_label_get_text(GTK_LABEL(shown)) : "");
  }
}

// What shows where the page has not painted (before it loads, and while the
// window grows) is the page's own background: first the one its theme will
// take from the system, then whatever theme colour the page announces.
void Shell::setBackground(const GdkRGBA& colour) {
  webkit_web_view_set_background_color(view_, &colour);
  if (probe_) probe_->note("background", hexColour(colour));
}

void Shell::onThemeColour(GObject* view, GParamSpec*, gpointer data) {
  GdkRGBA colour;
  if (!webkit_web_view_get_theme_color(WEBKIT_WEB_VIEW(view), &colour)) return;
  colour.alpha = 1;
  static_cast<Shell*>(data)->setBackground(colour);
}

gboolean Shell::onTimeout(gpointer data) {
  auto* self = static_cast<Shell*>(data);
  if (self->probe_) self->probe_->note("timeout");
  self->exit(3);
  return G_SOURCE_REMOVE;
}

struct Picture {
  Shell* shell;
  std::string file;
};

// The test's requests, looked for on the main loop (signals are no way to
// ask: the script engine suspends its threads with SIGUSR1).
gboolean Shell::onRequests(gpointer data) {
  auto* self = static_cast<Shell*>(data);
  // A page given up on has nothing to ask; the picture is of the window.
  if (auto script = self->probe_->takeQuestion(); script && self->pageGone_)
    self->probe_->note("inspect-failed", "no page");
  else if (script)
    webkit_web_view_evaluate_javascript(self->view_, script->c_str(), static_cast<gssize>(script->size()), nullptr,
                                        nullptr, nullptr, &Shell::onInspected, self);
  if (auto file = self->probe_->takePictureRequest(); file && self->pageGone_) self->pictureWindow(*file);
  else if (file)
    webkit_web_view_get_snapshot(self->view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 &Shell::onPictured, new Picture{self, std::move(*file)});
  if (self->probe_->takeQuitRequest()) self->exit(0);
  return G_SOURCE_CONTINUE;
}

void Shell::onInspected(GObject* view, GAsyncResult* res, gpointer data) {
  auto* self = static_cast<Shell*>(data);
  GError* error = nullptr;
  JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), res, &error);
  if (!v) {
    self->probe_->note("inspect-failed", error ? error->message : "");
    if (error) g_error_free(error);
    return;
  }
  char* json = jsc_value_to_json(v, 0);
  self->probe_->note("inspected", json ? json : "null");
  g_free(json);
  g_object_unref(v);
}

void Shell::onPictured(GObject* view, GAsyncResult* res, gpointer data) {
  std::unique_ptr<Picture> p(static_cast<Picture*>(data));
  p->shell->savePicture(view, res, p->file);
}

void Shell::savePicture(GObject* view, GAsyncResult* res, const std::string& file) {
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), res, &error);
  if (!surface) {
    probe_->note("picture-failed", error ? error->message : "");
    if (error) g_error_free(error);
    return;
  }
  cairo_status_t st = cairo_surface_write_to_png(surface, file.c_str());
  probe_->note(st == CAIRO_STATUS_SUCCESS ? "picture" : "picture-failed", file);
  cairo_surface_destroy(surface);
}

void Shell::pictureWindow(const std::string& file) {
  GtkWidget* w = GTK_WIDGET(gtkWindow_);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, gtk_widget_get_allocated_width(w),
                                                        gtk_widget_get_allocated_height(w));
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(w, cr);
  cairo_destroy(cr);
  cairo_status_t st = cairo_surface_write_to_png(surface, file.c_str());
  probe_->note(st == CAIRO_STATUS_SUCCESS ? "picture" : "picture-failed", file);
  cairo_surface_destroy(surface);
}

void Shell::finishTestRun() {
  if (finishing_ || pageGone_) return;
  finishing_ = true;
  // What the page says at the end, as one line of JSON text, for the checks
  // that read it; then the snapshot.
  static constexpr std::string_view kPageText = "JSON.stringify(document.body ? document.body.innerText : '')";
  webkit_web_view_evaluate_javascript(view_, kPageText.data(), static_cast<gssize>(kPageText.size()), nullptr, nullptr,
                                      nullptr, &Shell::onPageText, this);
}

void Shell::onPageText(GObject* view, GAsyncResult* res, gpointer data) {
  auto* self = static_cast<Shell*>(data);
  GError* error = nullptr;
  JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), res, &error);
  if (v && jsc_value_is_string(v)) {
    char* text = jsc_value_to_string(v);
    self->probe_->note("page-text", text ? text : "");
    g_free(text);
  }
  if (v) g_object_unref(v);
  if (error) g_error_free(error);
  self->snapshotAndExit();
}

void Shell::snapshotAndExit() {
  if (probe_->snapshotPath().empty()) {
    probe_->note("done");
    exit(0);
    return;
  }
  webkit_web_view_get_snapshot(view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                               &Shell::onSnapshot, this);
}

void Shell::onSnapshot(GObject* view, GAsyncResult* res, gpointer data) {
  auto* self = static_cast<Shell*>(data);
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), res, &error);
  if (surface) {
    cairo_status_t st = cairo_surface_write_to_png(surface, self->probe_->snapshotPath().c_str());
    self->probe_->note(st == CAIRO_STATUS_SUCCESS ? "snapshot" : "snapshot-failed", self->probe_->snapshotPath());
    cairo_surface_destroy(surface);
  } else {
    self->probe_->note("snapshot-failed", error ? error->message : "");
    if (error) g_error_free(error);
  }
  self->probe_->note("done");
  self->exit(0);
}

base::Error Shell::create() {
  WebKitWebContext* web = appWebContext();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  webkit_web_context_register_uri_scheme(web, kScheme, &Shell::onScheme, this, nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (std::string script = probe_ ? probe_->pageScript() : std::string(); !script.empty()) {
    WebKitUserScript* user = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user);
    webkit_user_script_unref(user);
  }
  g_signal_connect(content, "script-message-received::tollvane", G_CALLBACK(&Shell::onMessage), this);
  if (!webkit_user_content_manager_register_script_message_handler(content, "tollvane"))
    return base::Error::New("cannot register the bridge message handler");

  const WindowConfig& cfg = ctx_.windows.front();
  view_ =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", content, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, cfg.devtools ? TRUE : FALSE);
  if (!has_graphics_device())
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&Shell::onLoadChanged), this);
  g_signal_connect(view_, "notify::theme-color", G_CALLBACK(&Shell::onThemeColour), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(&Shell::onScriptDialog), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&Shell::onWebProcessEnded), this);

  gtkWindow_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(gtkWindow_, cfg.title.c_str());
  gtk_window_set_default_size(gtkWindow_, static_cast<int>(cfg.width), static_cast<int>(cfg.height));
  GdkGeometry hints{};
  hints.min_width = static_cast<int>(cfg.minWidth);
  hints.min_height = static_cast<int>(cfg.minHeight);
  gtk_window_set_geometry_hints(gtkWindow_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(gtkWindow_, cfg.resizable);
  GdkPixbuf* icon =
      gdk_pixbuf_new_from_data(ctx_.icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4, nullptr, nullptr);
  gtk_window_set_icon(gtkWindow_, icon);
  g_object_unref(icon);
  gtk_container_add(GTK_CONTAINER(gtkWindow_), GTK_WIDGET(view_));
  g_signal_connect(gtkWindow_, "configure-event", G_CALLBACK(&Shell::onConfigure), this);
  g_signal_connect(gtkWindow_, "destroy", G_CALLBACK(&Shell::onDestroy), this);
  main_.emplace(gtkWindow_);

  if (probe_) probe_->note("start");
  setBackground(gtkPrefersDark() ? kDarkBackground : kLightBackground);
  if (probe_) {
    if (probe_->timeoutMs() > 0) g_timeout_add(static_cast<guint>(probe_->timeoutMs()), &Shell::onTimeout, this);
    if (probe_->takesRequests()) g_timeout_add(100, &Shell::onRequests, this);
  }
  const std::string query = probe_ ? probe_->startQuery() : std::string();
  webkit_web_view_load_uri(view_, (std::string(kStartOrigin) + cfg.page + query).c_str());
  gtk_widget_show_all(GTK_WIDGET(gtkWindow_));
  setup_app(*this);
  // The app's sign-out stops the web agents and cleans what the
  // client-target part left on this machine; the state is given its
  // clean-ups before any command can run.
  const targets::TargetHost host = targets::system_target_host();
  states_.auth.sign_out_cleanups = app_sign_out_cleanups(states_, targets::sign_out_cleanups(host, std::cerr));
  targets::setup_targets(*this, states_.auth, runtime_, host);
  // How the tools' terminal runs end goes to the page.
  states_.terminalRuns.setSink(
      [this](const launch::TerminalRunEnd& end) { (void)emitEvent(*this, kTerminalRunEndedRow, end.toJSON()); });
  // What a killed app left of its runs (a half-done update is mended before
  // start-up gets here).
  cleanup_abandoned_runs_at_start();
  return {};
}

}  // namespace

base::Result<int> runApp(AppContext& context, const std::vector<std::string>& launchArgs, WindowProbe* probe) {
  if (!gtk_init_check(nullptr, nullptr)) return base::Error::New("cannot open the display");
  // Lives until the process ends: tasks still running on the pool when the
  // window closes are abandoned with it, never waited for (a sign-in waits
  // up to 15 minutes). So the process ends as soon as the window has closed:
  // a usual exit would tear down the context and the libraries' global state
  // (TLS among them) under a task that still uses them.
  auto* shell = new Shell(context, launchArgs, probe);
  if (auto err = shell->create()) return err;
  const int status = shell->run();
  shell->quit();
  platform::exitWithoutTeardown(status);
}

}  // namespace tollvane::desktop::gtk
