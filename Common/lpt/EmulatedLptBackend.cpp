/*
 * Hands register accesses to an emulated port that the backend owns; opening it just sets a flag
 * and cannot fail.
 */
#include "Common/lpt/EmulatedLptBackend.h"

emulatedlptbackend::emulatedlptbackend() : port_(MakeDemoLptPort(std::make_shared<steadyemulatedclock>())) {}

emulatedlptbackend::emulatedlptbackend(std::unique_ptr<emulatedlptport> port) : port_(std::move(port)) {}

bool emulatedlptbackend::Open(int& errorCode)
{
    errorCode = 0;
    open_ = true;
    return true;
}
