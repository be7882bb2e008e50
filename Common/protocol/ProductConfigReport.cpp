#include "Common/protocol/ProductConfigReport.h"

#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexSysUtils.h"
#include "VexLibs/VexTextUnit.h"

#include <string>

productconfigoptions ReportProductConfig(int slot, ReplyBytes reply, const ProductConfig& config, bool cardCodes)
{
    const int general = cardCodes ? slot : 0;
    std::string bytes = "Bitsync Configuation bytes for Bitsync # " + std::to_string(slot + 1) + " = ";
    for (int i = 0; i < kLenProductConfig && static_cast<std::size_t>(i) < reply.size(); ++i) {
        bytes += "0x" + HexText(reply[static_cast<std::size_t>(i)], 2, false) + " ";
    }
    LogInfo(bytes, slot);
    LogInfo("FIRMWARE VERSION " + HexText(config.versionHigh, 4, false) + " : " + std::to_string(config.versionLow),
            general);
    productconfigoptions options;
    options.option20mbit = config.option20mbit;
    options.optionbert = 1;
    if (config.firmwareDateCode > kBModeDateCode) LogInfo("Bitsync (b mode) in use", slot);
    const std::string marker = StartDirectory.empty() ? std::string("disablebert.txt") : StartPath("disablebert.txt");
    if (PathExists(marker)) {
        options.optionbert = 0;
        const std::string equals(67, '=');
        LogInfo(equals, general);
        LogInfo("----------BERT FUNCTION DISABLED------", general);
        LogInfo("     remove file disablebert.txt and restart to enable    ", general);
        LogInfo("----------BERT FUNCTION DISABLED------", general);
        LogInfo(equals, general);
    }
    LogInfo(std::string("20 MBit option installed is ") + YesNoText(options.option20mbit != 0), general);
    LogInfo(std::string("Bert Function option installed is ") + YesNoText(options.optionbert != 0), general);
    return options;
}
