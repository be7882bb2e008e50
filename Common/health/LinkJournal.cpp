/*
 * A link change becomes a journal event whose name and fields depend on the state entered and the
 * state left.
 */
#include "Common/health/LinkJournal.h"

JournalEvent LinkChangeEvent(const std::string& host, const LinkChange& change, uint32_t lastSequence) {
    const bool stale = change.to == LinkState::Stale;
    JournalEvent event(stale ? "host.stale" : "host.live");
    event.Host(host);
    if (stale) {
        event.Number("silent_s", static_cast<double>(change.silentMs) / 1000.0).Integer("last_sequence", lastSequence);
    } else if (change.from == LinkState::NeverHeard) {
        // A first record has no silence to report: silentMs is -1 here, so the field is left out.
        event.Flag("first", true);
    } else {
        event.Flag("first", false).Number("silent_s", static_cast<double>(change.silentMs) / 1000.0);
    }
    return event;
}
