// A PulseAudio stream through libpulse: the feed's samples are written as
// the server asks and as they are ready, and what is heard comes from the
// stream's own timing (the server's read position and its sink's latency,
// asked for every 20 ms).  The buffer grows when the
// server reports an underflow, the thread runs at the highest priority the
// system grants, and a pause corks the stream, so that time stands exactly.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/audio/audio_out.h"

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;
struct pa_time_event;
struct pa_mainloop_api;
struct timeval;

namespace platform {

class PulseAudio final : public AudioOut {
 public:
  // Connects to a running server (none is started) and opens a stream;
  // nullptr, with `why`, when there is none or it refuses.
  static std::unique_ptr<PulseAudio> open(sound::OutputStage* output, std::string& why);
  ~PulseAudio() override;
  PulseAudio(const PulseAudio&) = delete;
  PulseAudio& operator=(const PulseAudio&) = delete;

  LiveFeed& feed() override { return *feed_; }

 private:
  explicit PulseAudio(sound::OutputStage* output);
  bool connect(std::string& why);
  // On the server's thread (the main loop's lock held).
  void fill(std::size_t bytes);
  void tick();
  void timing();
  void underflow();
  // The stream's latency to `bytes`, if that is more (up to a limit).
  void grow(std::size_t bytes);
  void check_state();
  static void on_context(pa_context* c, void* self);
  static void on_stream(pa_stream* s, void* self);
  static void on_write(pa_stream* s, std::size_t bytes, void* self);
  static void on_latency(pa_stream* s, void* self);
  static void on_underflow(pa_stream* s, void* self);
  static void on_timer(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv,
                       void* self);

  sound::OutputStage* output_;
  std::unique_ptr<LiveFeed> feed_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  pa_time_event* timer_ = nullptr;
  // The server thread's own.
  bool running_ = false;  // the stream is ready
  bool corked_ = false;
  bool raised_ = false;
  bool gone_ = false;
  std::size_t target_ = 0;  // bytes the server keeps buffered
  int ticks_ = 0;
};

}  // namespace platform
