// The tablet reader: a second X connection that selects XInput2 events of the devices
// offering an "Abs Pressure" valuator, on a thread of its own: motion over the main window
// (with its position, so each pointer event finds its own reading) and raw button events
// (the tip, wherever the pointer is). A separate connection keeps XInput2 from changing what
// SDL's connection receives. Each sample wakes the event loop at once, so a stroke's
// pressure is never a frame late.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "platform/event_loop.h"
#include "platform/pen_input.h"
#include "platform/sample_time.h"
#include "platform/window.h"
#include "platform/x_display_lost.h"

namespace quoril {

namespace {

struct Axis {
  int index = -1;
  double min = 0, max = 0;
};

struct TabletDevice {
  int id = 0;
  std::string name;  // as the X server names it; the key of the pen's pressure response
  Axis pressure, tilt_x, tilt_y;
};

// Pressure as a fraction of the valuator's range; a range of zero width gives 0.
double fraction(const Axis& a, double v) {
  if (!(a.max > a.min)) return 0;
  return (v - a.min) / (a.max - a.min);
}

// Tilt valuators report degrees (usually -64..63); the sample wants a fraction of 90.
double tilt_fraction(const Axis& a, double v) {
  if (!(a.max > a.min)) return 0;
  if (a.min >= -90 && a.max <= 90) return v / 90.0;
  return 2.0 * fraction(a, v) - 1.0;
}

class XInputTabletMonitor final : public PenInputSource {
 public:
  explicit XInputTabletMonitor(std::shared_ptr<WakeSource> wake) : wake_(std::move(wake)) {}

  ~XInputTabletMonitor() override {
    // A reader whose connection broke is held for good inside the lost-display handler, and
    // its broken connection is not closed again.
    const bool lost = display_lost_off_main_thread();
    if (reader_.joinable() && lost) {
      reader_.detach();
    } else if (reader_.joinable()) {
      const char stop = 1;
      [[maybe_unused]] auto n = ::write(stop_pipe_[1], &stop, 1);
      reader_.join();
    }
    if (stop_pipe_[0] >= 0 && !lost) ::close(stop_pipe_[0]);
    if (stop_pipe_[1] >= 0 && !lost) ::close(stop_pipe_[1]);
    if (display_ && !lost) XCloseDisplay(display_);
    disable_tablet(state_);
  }

  void attach_to_window(const std::shared_ptr<WindowHandle>& window) override {
    if (attached_ || state_.disabled) return;
    attached_ = true;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(sdl_window_of(window), &info) || info.subsystem != SDL_SYSWM_X11) return;
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(display_, "XInputExtension", &opcode, &event, &error)) return;
    xi_opcode_ = opcode;
    int major = 2, minor = 2;
    if (XIQueryVersion(display_, &major, &minor) != Success) return;
    find_tablets();
    if (devices_.empty()) return;

    std::vector<unsigned char> motion(XIMaskLen(XI_LASTEVENT), 0), buttons(XIMaskLen(XI_LASTEVENT), 0);
    XISetMask(motion.data(), XI_Motion);
    XISetMask(buttons.data(), XI_RawButtonPress);
    XISetMask(buttons.data(), XI_RawButtonRelease);
    std::vector<XIEventMask> on_window, on_root;
    for (const auto& d : devices_) {
      on_window.push_back({d.id, static_cast<int>(motion.size()), motion.data()});
      on_root.push_back({d.id, static_cast<int>(buttons.size()), buttons.data()});
    }
    // Xlib's error handler is process-wide: a refused selection is caught here, and pen
    // input then stays off instead of the default handler ending the program.
    selection_failed_ = false;
    auto previous = XSetErrorHandler([](Display*, XErrorEvent*) {
      selection_failed_ = true;
      return 0;
    });
    XISelectEvents(display_, info.info.x11.window, on_window.data(), static_cast<int>(on_window.size()));
    XISelectEvents(display_, DefaultRootWindow(display_), on_root.data(), static_cast<int>(on_root.size()));
    XSync(display_, False);
    XSetErrorHandler(previous);
    if (selection_failed_) {
      disable_tablet(state_);
      return;
    }
    if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) return;
    reader_ = std::thread([this] { read_events(); });
  }

  std::vector<PenReading> drain_pen_samples() override { return {}; }
  std::optional<PenReading> current_pen_reading() override {
    return quoril::current_pen_reading(state_, input_clock_seconds());
  }
  std::optional<PenReading> take_pen_up() override { return quoril::take_pen_up(state_); }
  std::optional<PenReading> reading_for_pointer(double x, double y, double sample_seconds) override {
    return pen_reading_at(state_, x, y, sample_seconds);
  }

 private:
  void find_tablets() {
    const Atom pressure = XInternAtom(display_, "Abs Pressure", False);
    const Atom tilt_x = XInternAtom(display_, "Abs Tilt X", False);
    const Atom tilt_y = XInternAtom(display_, "Abs Tilt Y", False);
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(display_, XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
      if (info[i].use != XISlavePointer) continue;
      TabletDevice d;
      d.id = info[i].deviceid;
      if (info[i].name) d.name = info[i].name;
      for (int c = 0; c < info[i].num_classes; ++c) {
        if (info[i].classes[c]->type != XIValuatorClass) continue;
        auto* v = reinterpret_cast<XIValuatorClassInfo*>(info[i].classes[c]);
        Axis axis{v->number, v->min, v->max};
        if (v->label == pressure) d.pressure = axis;
        if (v->label == tilt_x) d.tilt_x = axis;
        if (v->label == tilt_y) d.tilt_y = axis;
      }
      if (d.pressure.index >= 0) devices_.push_back(d);
    }
    XIFreeDeviceInfo(info);
  }

  const TabletDevice* device(int id) const {
    for (const auto& d : devices_)
      if (d.id == id) return &d;
    return nullptr;
  }

  // Valuators come packed: only those set in the mask carry a value, in order.
  TabletSample sample_of(const TabletDevice& d, const XIValuatorState& valuators, double now) {
    TabletSample sample{state_.pressure, state_.tilt_x / 90.0, -state_.tilt_y / 90.0, now,
                        static_cast<std::uint32_t>(d.id), d.name};
    const double* value = valuators.values;
    for (int i = 0; i < valuators.mask_len * 8; ++i) {
      if (!XIMaskIsSet(valuators.mask, i)) continue;
      const double v = *value++;
      if (i == d.pressure.index) sample.pressure = fraction(d.pressure, v);
      if (i == d.tilt_x.index) sample.tilt_x = tilt_fraction(d.tilt_x, v);
      if (i == d.tilt_y.index) sample.tilt_y = -tilt_fraction(d.tilt_y, v);
    }
    return sample;
  }

  void handle_event(int evtype, void* data) {
    const double now = input_clock_seconds();
    if (evtype == XI_RawButtonPress || evtype == XI_RawButtonRelease) {
      const auto& raw = *static_cast<XIRawEvent*>(data);
      if (!device(raw.sourceid) && !device(raw.deviceid)) return;
      if (raw.detail == 1) tablet_tip(state_, evtype == XI_RawButtonPress);
    } else if (evtype == XI_Motion) {
      const auto& ev = *static_cast<XIDeviceEvent*>(data);
      const TabletDevice* d = device(ev.sourceid);
      if (!d) d = device(ev.deviceid);
      if (!d) return;
      // Timed as the server took it, as the main connection times the same motion, so the
      // pointer event finds this reading by its time however late either thread reads it.
      const double taken = server_time_.map(std::uint32_t(ev.time), now);
      read_positioned_tablet_point(state_, sample_of(*d, ev.valuators, taken), ev.event_x, ev.event_y, now);
    } else {
      return;
    }
    if (wake_) wake_->wake();
  }

  void read_events() {
    pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    for (;;) {
      while (XPending(display_) > 0) {
        XEvent ev;
        XNextEvent(display_, &ev);
        XGenericEventCookie* cookie = &ev.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != xi_opcode_) continue;
        if (!XGetEventData(display_, cookie)) continue;
        handle_event(cookie->evtype, cookie->data);
        XFreeEventData(display_, cookie);
      }
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
      if (fds[1].revents) break;
      if (fds[0].revents & (POLLERR | POLLHUP)) break;
    }
  }

  static inline bool selection_failed_ = false;  // set by the error handler during attach
  std::shared_ptr<WakeSource> wake_;
  ServerTimeMap server_time_;  // the reader thread's
  TabletPenState state_;
  Display* display_ = nullptr;
  int xi_opcode_ = 0;
  bool attached_ = false;
  std::vector<TabletDevice> devices_;
  int stop_pipe_[2] = {-1, -1};
  std::thread reader_;
};

}  // namespace

std::unique_ptr<PenInputSource> make_tablet_monitor(std::shared_ptr<WakeSource> wake) {
  return std::make_unique<XInputTabletMonitor>(std::move(wake));
}

}  // namespace quoril
