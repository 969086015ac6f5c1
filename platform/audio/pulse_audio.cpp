#include "platform/audio/pulse_audio.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <span>

namespace platform {
namespace {

constexpr pa_usec_t kMs = 1000;
// The stream's latency (what the server and its sink hold) at first, small
// for a quick start; kSteadyTarget once it has played for kSettle, and up
// to kMaxTarget after underflows.  What is heard is taken from the stream's
// timing, so its size does not change when a picture goes up.
// underflows; writes come at least every kMinRequest, and the main loop's
// own tick (which writes what the scene has made since and reads the play
// position) every kTick.
constexpr pa_usec_t kTarget = 160 * kMs;
constexpr pa_usec_t kSteadyTarget = 400 * kMs;
constexpr pa_usec_t kMaxTarget = 1000 * kMs;
constexpr pa_usec_t kMinRequest = 10 * kMs;
constexpr pa_usec_t kTick = 4 * kMs;
constexpr int kSettle = 500;  // ticks: 2 s
// Fresh timing from the server every this many ticks (the feed goes on from
// each at the nominal rate).
constexpr int kTimingEvery = 5;

constexpr pa_sample_spec kSpec{PA_SAMPLE_FLOAT32NE, AudioOut::kSampleRate, 1};

int samples_of(pa_usec_t usec) {
  return static_cast<int>(usec * AudioOut::kSampleRate / 1'000'000);
}

}  // namespace

std::unique_ptr<PulseAudio> PulseAudio::open(sound::OutputStage* output, std::string& why) {
  std::unique_ptr<PulseAudio> audio(new PulseAudio(output));
  if (!audio->connect(why)) return nullptr;
  return audio;
}

PulseAudio::PulseAudio(sound::OutputStage* output) : output_(output) {}

bool PulseAudio::connect(std::string& why) {
  loop_ = pa_threaded_mainloop_new();
  if (loop_ == nullptr) {
    why = "no main loop";
    return false;
  }
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Titel intro");
  if (context_ == nullptr) {
    why = "no context";
    return false;
  }
  pa_context_set_state_callback(context_, on_context, this);
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    why = pa_strerror(pa_context_errno(context_));
    return false;
  }
  pa_threaded_mainloop_lock(loop_);
  if (pa_threaded_mainloop_start(loop_) < 0) {
    pa_threaded_mainloop_unlock(loop_);
    why = "the main loop did not start";
    return false;
  }
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(context_);
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state)) {
      why = pa_strerror(pa_context_errno(context_));
      pa_threaded_mainloop_unlock(loop_);
      return false;
    }
    pa_threaded_mainloop_wait(loop_);
  }

  LiveFeed::Device device;
  device.sample_rate = kSampleRate;
  device.buffer = samples_of(kMinRequest);
  device.latency = samples_of(kMaxTarget);
  device.reports_position = true;
  feed_ = std::make_unique<LiveFeed>(device);

  stream_ = pa_stream_new(context_, "Titel intro", &kSpec, nullptr);
  if (stream_ == nullptr) {
    why = pa_strerror(pa_context_errno(context_));
    pa_threaded_mainloop_unlock(loop_);
    return false;
  }
  pa_stream_set_state_callback(stream_, on_stream, this);
  pa_stream_set_write_callback(stream_, on_write, this);
  pa_stream_set_underflow_callback(stream_, on_underflow, this);
  pa_stream_set_latency_update_callback(stream_, on_latency, this);
  target_ = pa_usec_to_bytes(kTarget, &kSpec);
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(pa_usec_to_bytes(2 * kMaxTarget, &kSpec));
  attr.tlength = static_cast<std::uint32_t>(target_);
  attr.prebuf = static_cast<std::uint32_t>(-1);  // as tlength: after an underflow too
  attr.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(kMinRequest, &kSpec));
  attr.fragsize = static_cast<std::uint32_t>(-1);
  const auto flags =
      static_cast<pa_stream_flags_t>(PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
  if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0) {
    why = pa_strerror(pa_context_errno(context_));
    pa_threaded_mainloop_unlock(loop_);
    return false;
  }
  for (;;) {
    const pa_stream_state_t state = pa_stream_get_state(stream_);
    if (state == PA_STREAM_READY) break;
    if (!PA_STREAM_IS_GOOD(state)) {
      why = pa_strerror(pa_context_errno(context_));
      pa_threaded_mainloop_unlock(loop_);
      return false;
    }
    pa_threaded_mainloop_wait(loop_);
  }
  running_ = true;
  timer_ = pa_context_rttime_new(context_, pa_rtclock_now() + kTick, on_timer, this);
  pa_threaded_mainloop_unlock(loop_);
  return true;
}

PulseAudio::~PulseAudio() {
  if (loop_ != nullptr) pa_threaded_mainloop_stop(loop_);
  if (stream_ != nullptr) {
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
  }
  if (context_ != nullptr) {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  if (loop_ != nullptr) pa_threaded_mainloop_free(loop_);
}

void PulseAudio::fill(std::size_t bytes) {
  if (!running_ || gone_ || bytes == static_cast<std::size_t>(-1)) return;
  // A pause corks the stream: what it holds waits, and its time stands.
  if (feed_->held() != corked_) {
    corked_ = !corked_;
    pa_operation* o = pa_stream_cork(stream_, corked_ ? 1 : 0, nullptr, nullptr);
    if (o != nullptr) pa_operation_unref(o);
  }
  if (corked_) return;
  // Only the run's sound is written, as far as the scene has made it: if the
  // scene falls behind, the server waits (an underflow) with nothing lost.
  std::size_t n =
      std::min<std::size_t>(bytes / sizeof(float), static_cast<std::size_t>(feed_->available()));
  if (n == 0) return;
  void* data = nullptr;
  std::size_t size = n * sizeof(float);
  if (pa_stream_begin_write(stream_, &data, &size) < 0 || data == nullptr) return;
  n = std::min(n, size / sizeof(float));
  const std::span<float> out(static_cast<float*>(data), n);
  feed_->take(out);
  if (output_ != nullptr) output_->process(out);
  pa_stream_write(stream_, data, n * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
}

void PulseAudio::tick() {
  if (!raised_) {
    raise_audio_priority();
    raised_ = true;
  }
  if (running_ && !gone_) {
    fill(pa_stream_writable_size(stream_));
    if (++ticks_ == kSettle) grow(pa_usec_to_bytes(kSteadyTarget, &kSpec));
    if (ticks_ % kTimingEvery == 0) {
      pa_operation* o = pa_stream_update_timing_info(stream_, nullptr, nullptr);
      if (o != nullptr) pa_operation_unref(o);
    }
  }
  pa_context_rttime_restart(context_, timer_, pa_rtclock_now() + kTick);
}

void PulseAudio::timing() {
  // What the server last measured: it had read up to read_index, which its
  // sink plays sink_usec later; the reply took transport_usec to come.
  const pa_timing_info* info = pa_stream_get_timing_info(stream_);
  if (info == nullptr || info->read_index_corrupt || corked_) return;
  timeval now{};
  pa_gettimeofday(&now);
  const pa_usec_t age =
      pa_timeval_cmp(&now, &info->timestamp) > 0 ? pa_timeval_diff(&now, &info->timestamp) : 0;
  const std::int64_t read = info->read_index / static_cast<std::int64_t>(sizeof(float));
  const std::int64_t written = info->write_index / static_cast<std::int64_t>(sizeof(float));
  const bool playing = info->playing != 0;
  const std::int64_t heard =
      read - samples_of(info->sink_usec) + (playing ? samples_of(info->transport_usec) : 0);
  // A stream that has run empty (at the end, or in an underflow) no longer
  // plays, but its sink still plays the last samples it read: what is heard
  // goes on up to them.  One that has not started, or waits to be filled
  // again, stands.
  using Motion = LiveFeed::Motion;
  const Motion motion = playing                       ? Motion::plays
                        : read > 0 && read >= written ? Motion::plays_out
                                                      : Motion::stands;
  feed_->played(heard, feed_->time() - std::chrono::microseconds(age), motion);
}

void PulseAudio::underflow() {
  feed_->ran_dry();
  // A larger buffer from now on, so a busy machine does not starve it again.
  grow(target_ * 3 / 2);
}

void PulseAudio::grow(std::size_t bytes) {
  bytes = std::min(bytes, pa_usec_to_bytes(kMaxTarget, &kSpec));
  if (bytes <= target_) return;
  target_ = bytes;
  const pa_buffer_attr* now = pa_stream_get_buffer_attr(stream_);
  if (now == nullptr) return;
  pa_buffer_attr attr = *now;
  attr.tlength = static_cast<std::uint32_t>(target_);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  pa_operation* o = pa_stream_set_buffer_attr(stream_, &attr, nullptr, nullptr);
  if (o != nullptr) pa_operation_unref(o);
}

void PulseAudio::check_state() {
  const bool context_good = PA_CONTEXT_IS_GOOD(pa_context_get_state(context_));
  const bool stream_good = stream_ == nullptr || PA_STREAM_IS_GOOD(pa_stream_get_state(stream_));
  if (running_ && !gone_ && (!context_good || !stream_good)) {
    // The server has gone (killed, restarted): the feed says so and goes on
    // on the steady clock.
    gone_ = true;
    feed_->device_gone();
  }
  pa_threaded_mainloop_signal(loop_, 0);
}

void PulseAudio::on_context(pa_context*, void* self) {
  static_cast<PulseAudio*>(self)->check_state();
}

void PulseAudio::on_stream(pa_stream*, void* self) {
  static_cast<PulseAudio*>(self)->check_state();
}

void PulseAudio::on_write(pa_stream*, std::size_t bytes, void* self) {
  static_cast<PulseAudio*>(self)->fill(bytes);
}

void PulseAudio::on_latency(pa_stream*, void* self) {
  static_cast<PulseAudio*>(self)->timing();
}

void PulseAudio::on_underflow(pa_stream*, void* self) {
  static_cast<PulseAudio*>(self)->underflow();
}

void PulseAudio::on_timer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
  static_cast<PulseAudio*>(self)->tick();
}

}  // namespace platform
