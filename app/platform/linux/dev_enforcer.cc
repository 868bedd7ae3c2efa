#include "app/platform/linux/dev_enforcer.h"

#include <gtk/gtk.h>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "app/overlay_text.h"
#include "app/platform/linux/gtk_loop.h"
#include "base/mutex.h"

namespace selk::app::linux_form {
namespace {

constexpr auto kLoopWait = std::chrono::seconds(3);
constexpr guint kToastMs = 6500;
constexpr char kNoAnswer[] = "the overlay did not answer within 3 s";

constexpr char kCss[] = R"CSS(
window.selk-overlay { background-color: #14181f; color: #f2f4f8; }
window.selk-toast { background-color: #262c36; color: #f2f4f8; border-radius: 12px; }
.selk-title { font-size: 28px; font-weight: bold; }
.selk-toast-title { font-size: 15px; font-weight: bold; }
.selk-body { font-size: 18px; }
.selk-lower { font-size: 16px; color: #aab4c4; }
)CSS";

std::int64_t now_ms() { return g_get_real_time() / 1000; }

// The overlay's state, owned jointly by the enforcer and the loop's callbacks.
struct Overlay : std::enable_shared_from_this<Overlay> {
  // Loop thread only.
  std::vector<GtkWidget*> windows;
  GtkWidget* countdown = nullptr;
  guint timer = 0;

  base::Mutex mu;
  std::optional<vantle::Intervention> shown GUARDED_BY(mu);
  std::deque<vantle::OverlayEvent> events GUARDED_BY(mu);

  void push(vantle::OverlayEvent e) {
    base::MutexLock lock(mu);
    shown.reset();
    events.push_back(std::move(e));
  }

  // Loop thread.
  void close_all() {
    if (timer != 0) g_source_remove(timer);
    timer = 0;
    countdown = nullptr;
    for (GtkWidget* w : windows) gtk_widget_destroy(w);
    windows.clear();
  }

  static void style(GtkWidget* w, const char* css_class) {
    static GtkCssProvider* provider = [] {
      GtkCssProvider* p = gtk_css_provider_new();
      gtk_css_provider_load_from_data(p, kCss, -1, nullptr);
      gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(p),
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
      return p;
    }();
    (void)provider;
    gtk_style_context_add_class(gtk_widget_get_style_context(w), css_class);
  }

  static GtkWidget* label(const std::string& text, const char* css_class, bool wrap) {
    GtkWidget* l = gtk_label_new(text.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(l), wrap);
    gtk_label_set_justify(GTK_LABEL(l), GTK_JUSTIFY_CENTER);
    gtk_label_set_max_width_chars(GTK_LABEL(l), 60);
    style(l, css_class);
    return l;
  }

  static GtkWidget* popup(const char* role) {
    GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w), "Selk Vantle");
    gtk_window_set_role(GTK_WINDOW(w), role);
    gtk_window_set_decorated(GTK_WINDOW(w), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(w), TRUE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(w), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(w), TRUE);
    return w;
  }

  void show_toast(const vantle::Intervention& i) {
    GtkWidget* w = popup("selk-toast");
    style(w, "selk-toast");
    gtk_window_set_accept_focus(GTK_WINDOW(w), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(w), 380, 96);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_container_set_border_width(GTK_CONTAINER(box), 14);
    gtk_box_pack_start(GTK_BOX(box), label(std::string(overlay_title(i)), "selk-toast-title", false), FALSE,
                       FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), label(overlay_text(i), "selk-body", true), FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(w), box);
    GdkMonitor* primary = gdk_display_get_primary_monitor(gdk_display_get_default());
    if (!primary) primary = gdk_display_get_monitor(gdk_display_get_default(), 0);
    if (primary) {
      GdkRectangle area;
      gdk_monitor_get_workarea(primary, &area);
      gtk_window_move(GTK_WINDOW(w), area.x + area.width - 400, area.y + 16);
    }
    gtk_widget_show_all(w);
    windows.push_back(w);
    auto* self = new std::weak_ptr<Overlay>(weak_from_this());
    timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, kToastMs,
        [](gpointer p) -> gboolean {
          if (auto o = static_cast<std::weak_ptr<Overlay>*>(p)->lock()) {
            o->timer = 0;
            o->close_all();
            base::MutexLock lock(o->mu);
            o->shown.reset();
          }
          return G_SOURCE_REMOVE;
        },
        self, [](gpointer p) { delete static_cast<std::weak_ptr<Overlay>*>(p); });
  }

  base::Status show_covers(const vantle::Intervention& i) {
    GdkDisplay* display = gdk_display_get_default();
    const int monitors = display ? gdk_display_get_n_monitors(display) : 0;
    if (monitors <= 0) return base::Error("no displays to cover");
    const auto* lock_of = std::get_if<vantle::InterventionLock>(&i);
    for (int m = 0; m < monitors; ++m) {
      GdkRectangle area;
      gdk_monitor_get_geometry(gdk_display_get_monitor(display, m), &area);
      GtkWidget* w = popup("selk-cover");
      style(w, "selk-overlay");
      gtk_window_move(GTK_WINDOW(w), area.x, area.y);
      gtk_window_set_default_size(GTK_WINDOW(w), area.width, area.height);
      GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 18);
      gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
      gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
      gtk_box_pack_start(GTK_BOX(box), label(std::string(overlay_title(i)), "selk-title", false), FALSE,
                         FALSE, 0);
      gtk_box_pack_start(GTK_BOX(box), label(overlay_text(i), "selk-body", true), FALSE, FALSE, 0);
      if (std::holds_alternative<vantle::InterventionCover>(i)) {
        GtkWidget* button = gtk_button_new_with_label(std::string(kCoverButtonText).c_str());
        gtk_widget_set_halign(button, GTK_ALIGN_CENTER);
        auto* self = new std::weak_ptr<Overlay>(weak_from_this());
        g_signal_connect_data(
            button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer p) {
              if (auto o = static_cast<std::weak_ptr<Overlay>*>(p)->lock()) {
                o->close_all();
                o->push(vantle::OverlayDismissed{});
              }
            }),
            self, [](gpointer p, GClosure*) { delete static_cast<std::weak_ptr<Overlay>*>(p); },
            GConnectFlags(0));
        gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
        if (m == 0) {
          gtk_widget_set_can_default(button, TRUE);
          gtk_window_set_default(GTK_WINDOW(w), button);
          gtk_window_set_focus(GTK_WINDOW(w), button);
        }
      } else if (lock_of) {
        GtkWidget* lower = label(lock_countdown_text(lock_of->until_ms - now_ms()), "selk-lower", false);
        if (m == 0) countdown = lower;
        gtk_box_pack_start(GTK_BOX(box), lower, FALSE, FALSE, 0);
      } else {
        gtk_box_pack_start(GTK_BOX(box), label(std::string(kHoldLine), "selk-lower", true), FALSE, FALSE, 0);
      }
      gtk_container_add(GTK_CONTAINER(w), box);
      gtk_widget_show_all(w);
      if (m == 0) gtk_window_present(GTK_WINDOW(w));
      windows.push_back(w);
    }
    if (lock_of) start_countdown(lock_of->until_ms);
    return base::ok_status();
  }

  void start_countdown(std::int64_t until_ms) {
    struct Tick {
      std::weak_ptr<Overlay> overlay;
      std::int64_t until_ms;
    };
    timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, 250,
        [](gpointer p) -> gboolean {
          auto* t = static_cast<Tick*>(p);
          auto o = t->overlay.lock();
          if (!o) return G_SOURCE_REMOVE;
          const std::int64_t left = t->until_ms - now_ms();
          if (left <= 0) {
            o->timer = 0;  // this source ends as it returns
            o->close_all();
            o->push(vantle::OverlayLockEnded{});
            return G_SOURCE_REMOVE;
          }
          // Each monitor's lower line shows the same countdown; the first one is kept to update.
          if (o->countdown) gtk_label_set_text(GTK_LABEL(o->countdown), lock_countdown_text(left).c_str());
          return G_SOURCE_CONTINUE;
        },
        new Tick{weak_from_this(), until_ms}, [](gpointer p) { delete static_cast<Tick*>(p); });
  }
};

// Runs `fn` on the loop and waits for its answer at most 3 s.
base::Status on_loop(std::function<base::Status()> fn) {
  return call_on_loop(std::move(fn), kLoopWait, kNoAnswer);
}

class DevEnforcer final : public vantle::Enforcer {
 public:
  explicit DevEnforcer(std::shared_ptr<DismissalCount> dismissals) : dismissals_(std::move(dismissals)) {}

  ~DevEnforcer() override {
    // The windows belong to the loop; they go with it when the loop no longer runs.
    (void)on_loop([o = overlay_] {
      o->close_all();
      return base::ok_status();
    });
  }

  vantle::EnforcementTier tier() override { return vantle::EnforcementTier::kShield; }

  base::Status show(const vantle::Intervention& intervention) override {
    return on_loop([o = overlay_, intervention]() -> base::Status {
      o->close_all();
      {
        base::MutexLock lock(o->mu);
        o->shown.reset();
      }
      if (std::holds_alternative<vantle::InterventionLock>(intervention) &&
          std::get<vantle::InterventionLock>(intervention).until_ms <= now_ms()) {
        o->push(vantle::OverlayLockEnded{});
        return base::ok_status();
      }
      if (is_toast(intervention)) {
        o->show_toast(intervention);
      } else {
        SELK_TRY(o->show_covers(intervention));
      }
      base::MutexLock lock(o->mu);
      o->shown = intervention;
      return base::ok_status();
    });
  }

  base::Status clear() override {
    return on_loop([o = overlay_] {
      o->close_all();
      base::MutexLock lock(o->mu);
      o->shown.reset();
      return base::ok_status();
    });
  }

  std::optional<vantle::Intervention> state() override {
    base::MutexLock lock(overlay_->mu);
    return overlay_->shown;
  }

  std::optional<vantle::OverlayEvent> poll_events() override {
    base::MutexLock lock(overlay_->mu);
    if (overlay_->events.empty()) return std::nullopt;
    vantle::OverlayEvent e = std::move(overlay_->events.front());
    overlay_->events.pop_front();
    // Counted as the monitor takes it, so a script waiting for it moves on after the monitor knows.
    if (dismissals_ && std::holds_alternative<vantle::OverlayDismissed>(e)) dismissals_->add();
    return e;
  }

 private:
  const std::shared_ptr<DismissalCount> dismissals_;
  std::shared_ptr<Overlay> overlay_ = std::make_shared<Overlay>();
};

}  // namespace

std::unique_ptr<vantle::Enforcer> make_dev_enforcer(std::shared_ptr<DismissalCount> dismissals) {
  return std::make_unique<DevEnforcer>(std::move(dismissals));
}

}  // namespace selk::app::linux_form
