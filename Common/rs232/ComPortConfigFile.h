#pragma once
// The COM configuration file "Config/Tarn232ComPortCfg.Cfg": the bitsync count and the COM
// settings of the four RS-232 card objects, the rule that no two installed cards share a port,
// and the COM information block of the log.
#include "Common/rs232/ComPortConfig.h"

#include <array>
#include <string>

inline constexpr const char* kComConfigFileName = "Tarn232ComPortCfg.Cfg";
inline constexpr int kMaxBufferSize = 32;  // the two buffer sizes read back are clamped to 1..32

using CardPortSettings = std::array<ComPortConfig, 4>;

// StartDirectory + "/Config/Tarn232ComPortCfg.Cfg".
std::string ComConfigPath();

// Reads the file into the settings and the bitsync count: nothing changes when the file or its
// "NumCards" is missing; otherwise the count is clamped to 1..4 and every key present replaces
// its field. Returns whether the file was read.
bool ReadComConfigFile(const std::string& path, CardPortSettings& cards, int& bitsyncCount);
// Writes the count and all four sections. The file is written whole to a temporary file that
// then replaces it, so a crash never leaves half a file; the previous file is kept as ".BAK".
bool WriteComConfigFile(const std::string& path, const CardPortSettings& cards, int bitsyncCount);

// Moves installed cards (below bitsyncCount) off ports that another installed card uses, and off
// port indices outside COM1..COM32, to the lowest free port; cards are examined in card order,
// the first user of a port keeps it, except that the card `keep` (the one the operator just
// changed, -1 for none) always keeps its port. At most four passes.
void ResolvePortClashes(CardPortSettings& cards, int bitsyncCount, int keep = -1);

// The COM information block of card i (0..3): an empty line, the seven lines, an empty line.
void LogComInfo(int cardIndex, const ComPortConfig& settings);
