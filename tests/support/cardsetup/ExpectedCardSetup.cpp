/*
 * Predicts a card's state after one setup command by copying its previous state and overwriting
 * only what the command carries, limited to the values it can express.
 */
#include "tests/support/cardsetup/ExpectedCardSetup.h"

#include <algorithm>

emulatedcardsetup ExpectedCardSetup(const bitsyncsetupstruct& sent, bool quickReact, bool reduced,
                                    const emulatedcardsetup& before)
{
    // The flags for sent codes, option group and quick react are set anew below, so they describe
    // this command and not the previous one.
    emulatedcardsetup card = before;
    bitsyncsetupstruct& s = card.setup;
    s.BitRate = std::min<uint32_t>(sent.BitRate, 99'999'999);
    // Index 7 passes unchanged, while 8 or more becomes 3.
    s.LoopBandwidth = sent.LoopBandwidth < 8 ? sent.LoopBandwidth : 3;
    card.inputCodeSent = sent.InputCode <= 29;
    // With code 30 the flag is false and the card's earlier input code stays.
    if (card.inputCodeSent) s.InputCode = sent.InputCode;
    card.outputCodeSent = sent.OutputCode <= 18;
    if (card.outputCodeSent) s.OutputCode = sent.OutputCode;
    s.BitDecisionDetector = sent.BitDecisionDetector;
    s.Do90DegClkOut = sent.Do90DegClkOut;
    card.optionGroup = !reduced;
    if (!reduced) {
        s.StartupAutoTestEnabled = sent.StartupAutoTestEnabled;
        s.Pattern15Bit = sent.Pattern15Bit;
        s.NrzlDcOutputDisabledAtSymbolUnlock = sent.NrzlDcOutputDisabledAtSymbolUnlock;
        s.NrzlDcOutputDisabledAtEsNo5Db = sent.NrzlDcOutputDisabledAtEsNo5Db;
        s.PcmEncoderOutputDisabledAtSymbolUnlock = sent.PcmEncoderOutputDisabledAtSymbolUnlock;
        s.PcmEncoderOutputDisabledAtEsNo5Db = sent.PcmEncoderOutputDisabledAtEsNo5Db;
        s.KnownErrorMode = sent.KnownErrorMode;
        // The card knows only single ended (0) or differential (8) and, with BER testing on a
        // single-ended input, whether the pattern comes from outside.
        s.BerTestingEnabled = sent.BerTestingEnabled;
        s.InputSource = sent.InputSource == 0 ? 0 : 8;
        // Input source 5 is stored as 8, so an external pattern request is then dropped.
        s.ExtBerMode = sent.BerTestingEnabled && sent.InputSource == 0 && sent.ExtBerMode;
    }
    card.quickReact = quickReact;
    return card;
}
