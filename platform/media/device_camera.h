// Device cameras: one capture of one camera (a Video4Linux device, a picture, a folder of
// pictures, a video file or the made test pattern), run on a worker thread. Consumers take the
// newest frame and never wait for the device; every consumer of one camera shares its capture,
// which runs while at least one of them has started it.
//
// Pacing: a real device delivers frames at its own rate. A file-backed camera in a fixed-step run
// (`Pacing::Stepped`) advances exactly one source frame per engine frame, so scripted runs repeat
// exactly: the worker decodes a few frames ahead and step() hands on the next one. Only there may
// step() wait for the worker, when it has fallen behind; in real time nothing waits.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sk::media {

struct CameraFrame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // RGBA8, rows top to bottom
    std::uint64_t sequence = 0;        // 1 for the first frame of a capture, counting on
};

// Where a camera's pictures come from. open() and close() run on the thread that starts and
// stops the capture; read() runs on the capture thread.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    // Opens the device or file; false with a reason.
    virtual bool open(std::string& error) = 0;
    // The next picture into out.width/height/pixels; false with a reason ends the capture.
    // A device's read may block briefly (it returns within about a fifth of a second).
    virtual bool read(CameraFrame& out, std::string& error) = 0;
    virtual void close() {}
    // Seconds between frames when the capture paces a file; 0 where the device paces itself.
    virtual double framePeriod() const = 0;
    // One picture only (a still file): it is read once per capture.
    virtual bool still() const { return false; }
    // Files (pictures, folders, videos, the pattern) can be stepped; a real device cannot.
    virtual bool fileBacked() const { return true; }
    // A read() that found nothing new yet (a device's timeout): not an error, no frame.
    virtual bool lastReadEmpty() const { return false; }
};

enum class Pacing { RealTime, Stepped };

class DeviceCamera {
public:
    // How long the main thread waits for the capture thread at most: for a stepped frame, and
    // for the thread to end when the capture stops. A source stuck longer is reported gone.
    static constexpr std::chrono::milliseconds kPatience{3000};

    DeviceCamera(std::string name, std::unique_ptr<FrameSource> source, Pacing pacing);
    ~DeviceCamera();
    DeviceCamera(const DeviceCamera&) = delete;
    DeviceCamera& operator=(const DeviceCamera&) = delete;

    const std::string& name() const { return name_; }
    // One consumer starts it: the first opens the source and starts the capture thread.
    // False with a reason (the device or file could not be opened); nothing is held then.
    bool start(std::string& error);
    // One consumer lets go; the last one stops the capture and closes the source.
    void stop();
    bool isRunning() const { return holders_ > 0; }
    int holders() const { return holders_; }

    // The newest frame, nullptr before the first. Never waits.
    std::shared_ptr<const CameraFrame> latest() const;
    // Frames delivered by the current or last capture.
    std::uint64_t frameCount() const;
    // Once per engine frame, from the main thread. Stepped: hands on the next source frame.
    void step();
    bool stepped() const { return pacing_ == Pacing::Stepped; }
    // A capture failure since the last call (the capture has then ended); empty when none.
    std::string takeError();
    // The capture broke (the device went away, the file could not be read further, the source
    // hung) and every frame it made has been handed on; cleared by the next start.
    bool failed() const;

private:
    // What the capture thread touches. A thread stuck in its source's read() is left behind
    // with its own reference, so that stopping never waits on it for more than kPatience.
    struct State;
    static void run(const std::shared_ptr<State>& s);
    void stopThread();

    const std::string name_;
    Pacing pacing_;
    int holders_ = 0;
    bool abandoned_ = false;  // a stuck thread kept the source
    std::shared_ptr<State> s_;
    // Joined once it says it has finished, so that none is still ending when the process does;
    // only a thread stuck in its source is let go.
    std::thread thread_;
};

}  // namespace sk::media
