/*
 * Register reads and writes drive up to four cards behind one port. Writes are latched, and a card
 * takes or acknowledges a byte only when control bit 0 goes from 0 to 1; the card concerned is the
 * one the control register addresses then. A reply byte moves in two steps: a data read sets a
 * flag, and the next strobe uses it up.
 */
#include "Common/emu/EmulatedLptPort.h"

emulatedlptport::emulatedlptport(std::shared_ptr<const emulatedclock> clock, uint32_t base)
    : clock_(std::move(clock)), base_(base)
{
}

emulatedbitsynccard& emulatedlptport::InstallCard(int slot, const emulatedcardprofile& profile)
{
    auto& place = cards_[static_cast<size_t>(slot & 3)];
    // Replacing a card destroys the old one, so references from an earlier install of this slot
    // dangle.
    place = std::make_unique<emulatedbitsynccard>(profile, clock_);
    return *place;
}

emulatedbitsynccard* emulatedlptport::Card(int slot)
{
    return slot >= 0 && slot < 4 ? cards_[static_cast<size_t>(slot)].get() : nullptr;
}

int emulatedlptport::AddressedSlot() const
{
    // 0x0E -> bitsync 1, 0x0C -> 2, 0x06 -> 3, 0x04 -> 4.
    const bool a = (control_ & 0x02) != 0;
    const bool b = (control_ & 0x08) != 0;
    // A clear bit adds its weight: 0x06 has bit 1 set and bit 3 clear, so 2 + 0 gives slot 2.
    return (b ? 0 : 2) + (a ? 0 : 1);
}

uint8_t emulatedlptport::Read(uint32_t address)
{
    emulatedbitsynccard* card = Card(AddressedSlot());
    if (address == base_) {
        if (!DataLinesInward()) return dataLatch_;
        if (card != nullptr && card->ReplyPending()) {
            replyByteRead_ = true;
            return card->ReplyByte();
        }
        return 0xFF;  // nobody drives the lines
    }
    if (address == base_ + 1) {
        if (card == nullptr) return kIdleStatusBits;
        uint8_t status = kIdleStatusBits | kCardPresentBits;
        if (card->PollReady()) status |= kBusyBit;
        if (card->ReplyPending()) status |= kPeBit;
        return status;
    }
    if (address == base_ + 2) return control_;
    if (address == base_ + 0x402) return ecr_;
    return 0xFF;
}

void emulatedlptport::Write(uint32_t address, uint8_t value)
{
    if (address == base_) {
        dataLatch_ = value;
    } else if (address == base_ + 2) {
        const bool rising = (control_ & 0x01) == 0 && (value & 0x01) != 0;
        // Stored after the edge test, which needs the old value, and before the strobe, which
        // decodes slot and direction from the new one.
        control_ = value;
        if (rising) StrobeRisingEdge();
    } else if (address == base_ + 0x402) {
        ecr_ = value;
    }
}

// A strobe that follows the read of a presented reply byte acknowledges it; any other strobe
// carries a command byte (a reply the host stopped reading is abandoned).
void emulatedlptport::StrobeRisingEdge()
{
    emulatedbitsynccard* card = Card(AddressedSlot());
    const bool acknowledge = replyByteRead_;
    // Cleared even for an empty slot, so one read acknowledges at most one byte.
    replyByteRead_ = false;
    if (card == nullptr) return;
    if (acknowledge && card->ReplyPending()) {
        card->AcknowledgeReplyByte();
        return;
    }
    card->DropReply();
    card->TakeCommandByte(DataLinesInward() ? 0xFF : dataLatch_);
}

std::unique_ptr<emulatedlptport> MakeDemoLptPort(std::shared_ptr<const emulatedclock> clock)
{
    auto port = std::make_unique<emulatedlptport>(std::move(clock));
    for (int slot = 0; slot < 4; ++slot) port->InstallCard(slot, DemoCardProfile(slot));
    return port;
}
