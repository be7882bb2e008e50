#include "VexLibs/sound/GeneratedAudioOutput.h"

#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>
#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kLevel = 0.3;  // of full scale: clearly audible, not harsh
constexpr int kPreferredRate = 48000;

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

GeneratedAudioOutput::GeneratedAudioOutput(const QAudioDevice& device, const QAudioFormat& format)
    : device_(device), format_(format)
{
    thread_.setObjectName("SpeakerAudio");
    context_ = new QObject;
    context_->moveToThread(&thread_);
    // The sink and buffer belong to the worker: they go with it, on it, when it ends.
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
    QMetaObject::invokeMethod(context_, [this, samples] { StartOnWorker(samples); }, Qt::QueuedConnection);
}

void GeneratedAudioOutput::StartOnWorker(const QByteArray& samples)
{
    if (sink_ == nullptr) {
        sink_ = new QAudioSink(device_, format_, context_);
        buffer_ = new QBuffer(context_);
        // At the end of the samples the sink goes idle; stopping it releases the device.
        QObject::connect(sink_, &QAudioSink::stateChanged, context_, [this](QAudio::State state) {
            if (state == QAudio::IdleState) {
                sink_->stop();
            }
        });
    }
    sink_->stop();
    buffer_->close();
    buffer_->setData(samples);
    buffer_->open(QIODevice::ReadOnly);
    sink_->start(buffer_);
}
