#pragma once
// Names and version of the host program.
inline constexpr const char* kHostVersion = "1.49";
inline constexpr const char* kHostCaption = "TARN Host";
inline constexpr const char* kHostProductName = "TARN Vor";
inline constexpr const char* kHostLogName = "TarnHostApp.Log";
inline constexpr const char* kHostLogFolder = "/ErrorLogs/";
