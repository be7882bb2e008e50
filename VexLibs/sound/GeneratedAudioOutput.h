#pragma once
// Generated audio as the speaker's sound output, for PCs without a PC speaker device: each
// pattern is rendered as a square wave (the PC speaker's own sound) and played on the default
// audio output by a worker thread, so the caller is not held up by the sound system.
#include "VexLibs/VexSpeaker.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QByteArray>
#include <QThread>

#include <memory>

class QAudioSink;
class QBuffer;

// The pattern as samples of the format (every channel the same, pauses as silence).
QByteArray RenderTonePattern(const SpeakerPattern& pattern, const QAudioFormat& format);

class GeneratedAudioOutput : public SpeakerOutput {
public:
    // Null when the machine has no audio output or no usable sample format.
    static std::shared_ptr<GeneratedAudioOutput> Create();
    ~GeneratedAudioOutput() override;
    GeneratedAudioOutput(const GeneratedAudioOutput&) = delete;
    GeneratedAudioOutput& operator=(const GeneratedAudioOutput&) = delete;

    // Hands the rendered pattern to the worker and returns at once; a new pattern replaces one
    // that is still sounding.
    void Play(const SpeakerPattern& pattern) override;

private:
    GeneratedAudioOutput(const QAudioDevice& device, const QAudioFormat& format);
    void StartOnWorker(const QByteArray& samples);  // runs on thread_

    QAudioDevice device_;
    QAudioFormat format_;
    QThread thread_;
    QObject* context_ = nullptr;  // lives on thread_; owns the sink and its buffer
    QAudioSink* sink_ = nullptr;  // thread_ only
    QBuffer* buffer_ = nullptr;   // thread_ only
};
