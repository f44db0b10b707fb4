// The sound device through SDL: opened with the program's own format so the
// ring's frames play at their rate whatever the device wants (SDL converts),
// with only the buffer size left to the driver.
#include <SDL.h>
#include <dlfcn.h>

#include "platform/platform.h"
#include "sound/audio_output.h"

namespace {

// ALSA writes each step of a failed open to stderr (nine lines on a machine
// with no sound card); the program says in one line of its own that the
// sound is off. SDL loads the same library later and keeps the handler.
void alsa_quiet(const char*, int, const char*, int, const char*, ...) {}

void quiet_alsa() {
  static const bool done = [] {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa) return false;
    using handler = void (*)(const char*, int, const char*, int, const char*, ...);
    auto set_handler = reinterpret_cast<int (*)(handler)>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set_handler) set_handler(alsa_quiet);
    return true;  // the library stays loaded: its handler is ours until the end
  }();
  (void)done;
}

const char* driver_name(const char* fallback) {
  const char* driver = SDL_GetCurrentAudioDriver();
  return driver ? driver : fallback;
}

} // namespace

audio_output* audio_open(int rate, double target_ms) {
  audio_output* h = audio_output_new(rate, target_ms, audio_device_request);
  if (!h) return nullptr;
  quiet_alsa();
  const bool was_running = SDL_WasInit(SDL_INIT_AUDIO) != 0;
  if (!was_running && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    host_log("No sound device: the sound is off (SDL audio initialization failed: %s)", SDL_GetError());
    audio_output_free(h);
    return nullptr;
  }
  SDL_AudioSpec want{}, have{};
  want.freq = rate;
  want.format = AUDIO_S16LSB;
  want.channels = 2;
  want.samples = audio_device_request;
  want.callback = sdl_audio_cb;
  want.userdata = h;
  // The device opens paused: the callback cannot run before the handle fits it.
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (device == 0 || !audio_output_fit_device(h, have.samples)) {
    if (device == 0)
      host_log("No sound device: the sound is off (SDL could not open an audio device, driver %s: %s)",
               driver_name("default"), SDL_GetError());
    else
      host_log("Sound disabled: out of memory for the device's buffer");
    if (device != 0) SDL_CloseAudioDevice(device);
    if (!was_running) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audio_output_free(h);
    return nullptr;
  }
  h->device = device;
  host_log("Audio: SDL driver %s, %d Hz, %d channels, %d samples", driver_name("unknown"), have.freq, have.channels,
           have.samples);
  SDL_PauseAudioDevice(device, 0);
  return h;
}

void audio_close(audio_output* h) {
  if (!h) return;
  SDL_PauseAudioDevice(h->device, 1);
  SDL_CloseAudioDevice(h->device);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  audio_output_free(h);
}
