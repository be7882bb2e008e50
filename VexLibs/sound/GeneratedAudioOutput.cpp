#include "VexLibs/sound/GeneratedAudioOutput.h"

#include <QAudioSink>
#include <QMediaDevices>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kLevel = 0.3;  // of full scale: clearly audible, not harsh
constexpr int kPreferredRate = 48000;
// The stream's buffer: how far the sound runs behind the pattern call, and how long the worker
// may be held up before the sound breaks.
constexpr int kBufferMs = 200;
// Silence ahead of the first pattern of a new stream: the sound server lets the first few
// milliseconds of a new stream go unheard (a click of 1 ms is lost whole).
constexpr int kLeadInMs = 50;
// Silence that follows the last pattern before the stream stops: the buffer, and the sound
// server's own output latency on top.
constexpr int kDrainMs = kBufferMs + 500;
// However the sound server fares, the stream stops this long after the last pattern has ended.
constexpr int kStopLimitMs = 5000;
constexpr int kDrainCheckMs = 50;

// One sample of the level (-1..1) in the format's sample type, appended once per channel.
void AppendSample(QByteArray& out, const QAudioFormat& format, double level)
{
    char bytes[4];
    int size = 0;
    switch (format.sampleFormat()) {
    case QAudioFormat::UInt8: {
        const auto v = static_cast<quint8>(std::lround(128.0 + level * 127.0));
        std::memcpy(bytes, &v, sizeof v);
        size = sizeof v;
        break;
    }
    case QAudioFormat::Int16: {
        const auto v = static_cast<qint16>(std::lround(level * 32767.0));
        std::memcpy(bytes, &v, sizeof v);
        size = sizeof v;
        break;
    }
    case QAudioFormat::Int32: {
        const auto v = static_cast<qint32>(std::lround(level * 2147483647.0));
        std::memcpy(bytes, &v, sizeof v);
        size = sizeof v;
        break;
    }
    case QAudioFormat::Float: {
        const auto v = static_cast<float>(level);
        std::memcpy(bytes, &v, sizeof v);
        size = sizeof v;
        break;
    }
    default:
        return;
    }
    for (int channel = 0; channel < format.channelCount(); ++channel) {
        out.append(bytes, size);
    }
}

}  // namespace

QByteArray RenderTonePattern(const SpeakerPattern& pattern, const QAudioFormat& format)
{
    QByteArray out;
    const int rate = format.sampleRate();
    if (rate <= 0 || format.channelCount() <= 0 || format.sampleFormat() == QAudioFormat::Unknown) {
        return out;
    }
    out.reserve(static_cast<qsizetype>(PatternLengthMs(pattern)) * rate / 1000 * format.bytesPerFrame());
    for (const SpeakerTone& step : pattern) {
        const long long frames = static_cast<long long>(std::max(0, step.durationMs)) * rate / 1000;
        for (long long i = 0; i < frames; ++i) {
            double level = 0.0;
            if (step.frequency > 0) {
                // Square wave: high for the first half of each period, low for the second.
                const double phase = std::fmod(static_cast<double>(i) * step.frequency / rate, 1.0);
                level = phase < 0.5 ? kLevel : -kLevel;
            }
            AppendSample(out, format, level);
        }
    }
    return out;
}

std::shared_ptr<GeneratedAudioOutput> GeneratedAudioOutput::Create()
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        return nullptr;
    }
    QAudioFormat format;
    format.setSampleRate(kPreferredRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) {
        format = device.preferredFormat();
    }
    if (format.sampleFormat() == QAudioFormat::Unknown || format.sampleRate() <= 0 || format.channelCount() <= 0) {
        return nullptr;
    }
    return std::shared_ptr<GeneratedAudioOutput>(new GeneratedAudioOutput(device, format));
}

ToneStream::ToneStream(const QAudioFormat& format, qint64 drainBytes) : drainBytes_(drainBytes)
{
    AppendSample(silentFrame_, format, 0.0);
}

void ToneStream::Append(const QByteArray& samples)
{
    std::lock_guard<std::mutex> guard(mutex_);
    queued_.append(samples);
}

void ToneStream::Clear()
{
    std::lock_guard<std::mutex> guard(mutex_);
    queued_.clear();
    silenceSinceSamples_ = 0;
}

bool ToneStream::Drained() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return queued_.isEmpty() && silenceSinceSamples_ >= drainBytes_;
}

qint64 ToneStream::bytesAvailable() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    // Silence never runs out.
    return queued_.size() + drainBytes_ + QIODevice::bytesAvailable();
}

qint64 ToneStream::readData(char* data, qint64 maxSize)
{
    std::lock_guard<std::mutex> guard(mutex_);
    const qint64 frame = silentFrame_.size();
    if (frame <= 0) {
        return 0;
    }
    const qint64 size = maxSize / frame * frame;
    const qint64 fromQueue = std::min<qint64>(size, queued_.size());
    std::memcpy(data, queued_.constData(), static_cast<size_t>(fromQueue));
    queued_.remove(0, fromQueue);
    for (qint64 at = fromQueue; at < size; at += frame) {
        std::memcpy(data + at, silentFrame_.constData(), static_cast<size_t>(frame));
    }
    silenceSinceSamples_ = fromQueue > 0 ? size - fromQueue : silenceSinceSamples_ + size;
    return size;
}

GeneratedAudioOutput::GeneratedAudioOutput(const QAudioDevice& device, const QAudioFormat& format)
    : device_(device), format_(format)
{
    thread_.setObjectName("SpeakerAudio");
    context_ = new QObject;
    context_->moveToThread(&thread_);
    // The sink, its stream and the timer belong to the worker: they go with it, on it, when it ends.
    QObject::connect(&thread_, &QThread::finished, [context = context_] { delete context; });
    thread_.start();
}

GeneratedAudioOutput::~GeneratedAudioOutput()
{
    thread_.quit();
    thread_.wait(2000);
}

void GeneratedAudioOutput::Play(const SpeakerPattern& pattern)
{
    const QByteArray samples = RenderTonePattern(pattern, format_);
    if (samples.isEmpty()) {
        return;
    }
    QMetaObject::invokeMethod(context_, [this, samples] { PlayOnWorker(samples); }, Qt::QueuedConnection);
}

void GeneratedAudioOutput::PlayOnWorker(const QByteArray& samples)
{
    if (sink_ == nullptr) {
        sink_ = new QAudioSink(device_, format_, context_);
        stream_ = new ToneStream(format_, format_.bytesForDuration(qint64{kDrainMs} * 1000));
        stream_->setParent(context_);
        drainCheck_ = new QTimer(context_);
        drainCheck_->setInterval(kDrainCheckMs);
        QObject::connect(drainCheck_, &QTimer::timeout, context_, [this] { StopWhenDrained(); });
    }
    const bool stopped = sink_->state() == QAudio::StoppedState;
    if (stopped) {
        stream_->Clear();
        stream_->Append(RenderTonePattern({{0, kLeadInMs}}, format_));
    }
    stream_->Append(samples);
    stopBy_ = std::chrono::steady_clock::now() +
              std::chrono::milliseconds(format_.durationForBytes(samples.size()) / 1000 + kStopLimitMs);
    if (stopped) {
        if (!stream_->isOpen()) {
            stream_->open(QIODevice::ReadOnly);
        }
        sink_->setBufferSize(format_.bytesForDuration(qint64{kBufferMs} * 1000));
        sink_->start(stream_);
    }
    drainCheck_->start();
}

void GeneratedAudioOutput::StopWhenDrained()
{
    // Not on the sink's first idle report: the samples may then only have been handed to the
    // sound server, not played.
    if (sink_->state() != QAudio::StoppedState && !stream_->Drained() && std::chrono::steady_clock::now() < stopBy_) {
        return;
    }
    drainCheck_->stop();
    sink_->stop();
    stream_->close();
}
