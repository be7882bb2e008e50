#pragma once
// Generated audio as the speaker's sound output, for PCs without a PC speaker device: each
// pattern is rendered as a square wave (the PC speaker's own sound) and played on the default
// audio output by a worker thread, so the caller is not held up by the sound system.
//
// The sound server plays what it is handed some time later, so a pattern is not cut off once it
// has been handed over: the stream runs on with silence after the last pattern until that
// silence has filled the whole stream buffer and more (the pattern has then been played), and
// only then is it stopped, which releases the device. A new stream begins with a little silence,
// since the server does not sound the first milliseconds of a stream.
#include "VexLibs/VexSpeaker.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QByteArray>
#include <QIODevice>
#include <QThread>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

class QAudioSink;
class QTimer;

// The pattern as samples of the format (every channel the same, pauses as silence).
QByteArray RenderTonePattern(const SpeakerPattern& pattern, const QAudioFormat& format);

// What the audio sink reads: the queued patterns' samples one after the other, then silence for
// as long as the sink keeps reading. Whole frames only. Drained() tells when at least
// `drainBytes` of silence have followed the last pattern sample.
class ToneStream : public QIODevice {
public:
    ToneStream(const QAudioFormat& format, qint64 drainBytes);

    void Append(const QByteArray& samples);
    void Clear();  // drops what is queued, for a fresh start
    bool Drained() const;

    // Always unbuffered: a read ahead into QIODevice's own buffer would count silence as handed
    // to the sink before it is.
    bool open(OpenMode mode) override { return QIODevice::open(mode | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    mutable std::mutex mutex_;
    QByteArray silentFrame_;
    qint64 drainBytes_ = 0;
    QByteArray queued_;
    qint64 silenceSinceSamples_ = 0;
};

class GeneratedAudioOutput : public SpeakerOutput {
public:
    // Null when the machine has no audio output or no usable sample format.
    static std::shared_ptr<GeneratedAudioOutput> Create();
    ~GeneratedAudioOutput() override;
    GeneratedAudioOutput(const GeneratedAudioOutput&) = delete;
    GeneratedAudioOutput& operator=(const GeneratedAudioOutput&) = delete;

    // Hands the rendered pattern to the worker and returns at once; a pattern given while an
    // earlier one still sounds follows it.
    void Play(const SpeakerPattern& pattern) override;

    // The audio device's own name ("Built-in Audio Analog Stereo", ...), for the log.
    std::string DeviceName() const { return device_.description().toStdString(); }

private:
    GeneratedAudioOutput(const QAudioDevice& device, const QAudioFormat& format);
    void PlayOnWorker(const QByteArray& samples);  // runs on thread_
    void StopWhenDrained();                        // runs on thread_

    QAudioDevice device_;
    QAudioFormat format_;
    QThread thread_;
    QObject* context_ = nullptr;     // lives on thread_; owns the sink, its stream and the timer
    QAudioSink* sink_ = nullptr;     // thread_ only
    ToneStream* stream_ = nullptr;   // thread_ only
    QTimer* drainCheck_ = nullptr;   // thread_ only
    std::chrono::steady_clock::time_point stopBy_;  // thread_ only: the latest stop
};
