-- Wireshark dissector for the records a TARN host and its remotes exchange over UDP:
--   the status record (560 bytes), host -> remotes, port 35328
--   the command record (260 bytes), remote -> hosts, port 35072
-- Both are packed little-endian byte layouts; every field is shown by name. The ports can be
-- changed under Edit > Preferences > Protocols > TARN.
-- Programs with a site key send each record followed by a 44-byte key trailer: "TK", version 1,
-- kind ('S' status, 'C' command), a u64 counter (the sender's microseconds since 1970) and an
-- HMAC-SHA256. The dissector shows whether a trailer is there and its counter; it cannot check
-- the MAC, which needs the station's key.
--
-- Install: the package tarn puts this file in /usr/lib/<multiarch>/wireshark/plugins/, for every
-- user; by hand, copy it to ~/.local/lib/wireshark/plugins/, or load it for one run:
-- tshark -X lua_script:tarn.lua ...

local tarn = Proto("tarn", "TARN VOR box records")

local STATUS_SIZE = 560
local COMMAND_SIZE = 260
local SETUP_SIZE = 57
local STATUS_RECORD_SIZE = 71
local TRAILER_SIZE = 44
local GUARD_1 = 0x54A2D0E5
local GUARD_2 = 0xC10FF00D

local state_names = {
    [0] = "NOCLK_NOSIG", [1] = "SEARCH", [2] = "LOCK", [3] = "LOCK", [4] = "ERROR",
    [5] = "DOES NOT EXIST", [6] = "LOCK (no quality)",
}
local model_names = { [0] = "BRIO_20", [1] = "BRIO_10", [2] = "HAWK", [3] = "HAWKX" }

local f = tarn.fields
-- Status record
f.kind = ProtoField.string("tarn.kind", "Record")
f.host_id = ProtoField.uint32("tarn.status.host_id", "Host id", base.DEC, nil, nil,
    "Last byte of the host's IPv4 address")
f.bitsync_count = ProtoField.int32("tarn.status.bitsync_count", "Installed bitsyncs")
f.sequence = ProtoField.uint32("tarn.status.sequence", "Sequence number", base.DEC, nil, nil,
    "Rises by one with every record the host sends")
f.status_time = ProtoField.double("tarn.status.time", "Time (seconds into the year)")
f.slot = ProtoField.uint8("tarn.slot", "Bitsync")
f.state = ProtoField.int32("tarn.status.state", "State", base.DEC, state_names)
f.reserved = ProtoField.bytes("tarn.reserved", "Reserved")
-- 71-byte status of one bitsync
f.option20mbit = ProtoField.uint8("tarn.bs.option20mbit", "20 MBit option")
f.optionbert = ProtoField.uint8("tarn.bs.optionbert", "BERT option")
f.inputsignal = ProtoField.uint8("tarn.bs.inputsignalabovethreshold", "Input signal above threshold")
f.plllocked = ProtoField.uint8("tarn.bs.plllocked", "PLL locked")
f.inputquality = ProtoField.uint8("tarn.bs.inputqualityabovethreshold", "Input quality above threshold")
f.opstatusbit3 = ProtoField.uint8("tarn.bs.opstatusbit3", "Operational status bit 3")
f.overallbit = ProtoField.uint8("tarn.bs.overallbitstatus", "Overall BIT status")
f.serialinterface = ProtoField.uint8("tarn.bs.serialinterfacestatus", "Serial interface status")
f.swversion = ProtoField.uint8("tarn.bs.internalswversionstatus", "Internal software version")
f.syncpcmgen = ProtoField.uint8("tarn.bs.syncpcmgenstatus", "Sync PCM generator status")
f.powermonitor = ProtoField.uint8("tarn.bs.powermonitorstatus", "Power monitor status")
f.clockcount = ProtoField.uint32("tarn.bs.clockcount", "Clock count")
f.errorcount = ProtoField.uint32("tarn.bs.errorcount", "Error count")
f.ber = ProtoField.double("tarn.bs.ber", "BER")
f.offsetfrequency = ProtoField.double("tarn.bs.offsetfrequency", "Offset frequency (Hz)")
f.signalvoltage = ProtoField.double("tarn.bs.signalvoltage", "Signal voltage (V)")
f.esno = ProtoField.double("tarn.bs.esno", "Es/No (dB)")
f.prnlocked = ProtoField.uint8("tarn.bs.prnlocked", "PRN locked")
f.prnhistory = ProtoField.uint8("tarn.bs.prnhistory", "PRN history")
f.errorcountoverflow = ProtoField.uint8("tarn.bs.errorcountoverflow", "Error count overflow")
f.framesynclocked = ProtoField.uint8("tarn.bs.framesynclocked", "Frame sync locked")
f.opstatusbit6 = ProtoField.uint8("tarn.bs.opstatusbit6", "Operational status bit 6")
f.opstatusbit7 = ProtoField.uint8("tarn.bs.opstatusbit7", "Operational status bit 7")
f.fspcount = ProtoField.int16("tarn.bs.fspcount", "FSP count")
-- 57-byte setup of one bitsync
f.model = ProtoField.uint32("tarn.setup.model", "Model", base.DEC, model_names)
f.inputsource = ProtoField.uint32("tarn.setup.inputsource", "Input source")
f.inputcode = ProtoField.uint32("tarn.setup.inputcode", "Input code")
f.outputcode = ProtoField.uint32("tarn.setup.outputcode", "Output code")
f.loopbandwidth = ProtoField.uint32("tarn.setup.loopbandwidth", "Loop bandwidth")
f.bitrate = ProtoField.uint32("tarn.setup.bitrate", "Bit rate (bit/s)")
local setup_flags = {
    { "bitdecisiondetector", "Bit decision detector" },
    { "do90degclkout", "90 degree clock out" },
    { "startupautotestenabled", "Start-up self test" },
    { "pattern15bit", "15-bit pattern" },
    { "nrzldcoutputdisabledatsymbolunlock", "NRZ-L DC output off at symbol unlock" },
    { "nrzldcoutputdisabledatesno5db", "NRZ-L DC output off below 5 dB Es/No" },
    { "pcmencoderoutputdisabledatsymbolunlock", "PCM encoder output off at symbol unlock" },
    { "pcmencoderoutputdisabledatesno5db", "PCM encoder output off below 5 dB Es/No" },
    { "bertestingenabled", "BER testing" },
    { "extbermode", "External BER mode" },
    { "knownerrormode", "Known error mode" },
    { "fspoptioninstalled", "FSP option installed" },
    { "usingfsp", "Using FSP" },
}
for _, flag in ipairs(setup_flags) do
    f[flag[1]] = ProtoField.uint8("tarn.setup." .. flag[1], flag[2])
end
f.bitsperframe = ProtoField.int32("tarn.setup.bitsperframe", "Bits per frame")
f.fsplen = ProtoField.int32("tarn.setup.fsplen", "FSP length")
f.fsptolerance = ProtoField.int32("tarn.setup.fsptolerance", "FSP tolerance")
f.fspmsw = ProtoField.uint32("tarn.setup.fspmsw", "FSP pattern, first word", base.HEX)
f.fsplsw = ProtoField.uint32("tarn.setup.fsplsw", "FSP pattern, second word", base.HEX)
-- Command record
f.command_time = ProtoField.double("tarn.command.time", "Time (seconds into the year)")
f.apply = ProtoField.uint8("tarn.command.apply", "Apply this setup")
f.link_analysis = ProtoField.uint8("tarn.command.link_analysis", "Link analysis on view")
f.target_host = ProtoField.uint32("tarn.command.target_host", "Target host id", base.DEC, nil, nil,
    "The host acts only when this equals the last byte of its IPv4 address")
f.guard1 = ProtoField.uint32("tarn.command.guard1", "Shutdown guard word 1", base.HEX)
f.guard2 = ProtoField.uint32("tarn.command.guard2", "Shutdown guard word 2", base.HEX)
f.meaning = ProtoField.string("tarn.command.meaning", "Meaning")

-- Key trailer
f.keyed = ProtoField.uint8("tarn.keyed", "Key trailer present", base.DEC, nil, nil,
    "1: the record is followed by a site-key trailer; 0: a plain record")
f.trailer_version = ProtoField.uint8("tarn.trailer.version", "Trailer version")
f.trailer_kind = ProtoField.string("tarn.trailer.kind", "Trailer record kind")
f.trailer_counter = ProtoField.uint64("tarn.trailer.counter", "Counter", base.DEC, nil, nil,
    "The sender's microseconds since 1970-01-01 UTC; a receiver takes each counter once")
f.trailer_mac = ProtoField.bytes("tarn.trailer.mac", "HMAC-SHA256 (not checked here)")

local e_short = ProtoExpert.new("tarn.wrong_length", "Not a record of this length: dropped by the receiver",
    expert.group.MALFORMED, expert.severity.WARN)
local e_guards = ProtoExpert.new("tarn.guards", "Shutdown guard words are neither both set nor both zero",
    expert.group.PROTOCOL, expert.severity.WARN)
local e_shutdown = ProtoExpert.new("tarn.shutdown", "Shutdown command: the host closes and powers off",
    expert.group.REQUEST_CODE, expert.severity.NOTE)
tarn.experts = { e_short, e_guards, e_shutdown }

tarn.prefs.status_port = Pref.uint("Status port", 35328, "UDP port of the status records")
tarn.prefs.command_port = Pref.uint("Command port", 35072, "UDP port of the command records")

local function add_setup(tree, buf, at)
    local t = tree:add(buf(at, SETUP_SIZE), "Setup")
    t:add_le(f.model, buf(at, 4))
    t:add_le(f.inputsource, buf(at + 4, 4))
    t:add_le(f.inputcode, buf(at + 8, 4))
    t:add_le(f.outputcode, buf(at + 12, 4))
    t:add_le(f.loopbandwidth, buf(at + 16, 4))
    t:add_le(f.bitrate, buf(at + 20, 4))
    for i, flag in ipairs(setup_flags) do
        t:add(f[flag[1]], buf(at + 23 + i, 1))
    end
    t:add_le(f.bitsperframe, buf(at + 37, 4))
    t:add_le(f.fsplen, buf(at + 41, 4))
    t:add_le(f.fsptolerance, buf(at + 45, 4))
    t:add_le(f.fspmsw, buf(at + 49, 4))
    t:add_le(f.fsplsw, buf(at + 53, 4))
end

local function add_status(tree, buf, at)
    local t = tree:add(buf(at, STATUS_RECORD_SIZE), "Status")
    local bytes = { f.option20mbit, f.optionbert, f.inputsignal, f.plllocked, f.inputquality, f.opstatusbit3,
        f.overallbit, f.serialinterface, f.swversion, f.syncpcmgen, f.powermonitor }
    for i, field in ipairs(bytes) do
        t:add(field, buf(at + i - 1, 1))
    end
    t:add(f.reserved, buf(at + 11, 4))
    t:add_le(f.clockcount, buf(at + 15, 4))
    t:add_le(f.errorcount, buf(at + 19, 4))
    t:add(f.reserved, buf(at + 23, 8))
    t:add_le(f.ber, buf(at + 31, 8))
    t:add_le(f.offsetfrequency, buf(at + 39, 8))
    t:add_le(f.signalvoltage, buf(at + 47, 8))
    t:add_le(f.esno, buf(at + 55, 8))
    t:add(f.prnlocked, buf(at + 63, 1))
    t:add(f.prnhistory, buf(at + 64, 1))
    t:add(f.errorcountoverflow, buf(at + 65, 1))
    t:add(f.framesynclocked, buf(at + 66, 1))
    t:add(f.opstatusbit6, buf(at + 67, 1))
    t:add(f.opstatusbit7, buf(at + 68, 1))
    t:add_le(f.fspcount, buf(at + 69, 2))
end

local function dissect_status(buf, pinfo, tree)
    local t = tree:add(tarn, buf(), "TARN status record")
    t:add(f.kind, "status")
    local host = t:add_le(f.host_id, buf(0, 4))
    local sender = tostring(pinfo.src)
    local last = tonumber(sender:match("(%d+)$"))
    if last ~= nil then
        host:append_text(last == buf(0, 4):le_uint() and " (the sender's last address byte)"
            or " (differs from the sender's last address byte " .. last .. ")")
    end
    t:add_le(f.bitsync_count, buf(4, 4))
    t:add_le(f.sequence, buf(8, 4))
    t:add_le(f.status_time, buf(12, 8))
    for slot = 0, 3 do
        local s = t:add(buf(20 + 4 * slot, 4), "Bitsync " .. (slot + 1))
        s:add(f.slot, slot + 1)
        s:add_le(f.state, buf(20 + 4 * slot, 4))
        add_status(s, buf, 36 + STATUS_RECORD_SIZE * slot)
        add_setup(s, buf, 320 + SETUP_SIZE * slot)
    end
    t:add(f.reserved, buf(548, 12))
    pinfo.cols.info = string.format("Status from host %d, seq %d, %d bitsync(s)", buf(0, 4):le_uint(),
        buf(8, 4):le_uint(), buf(4, 4):le_int())
    return t
end

local function dissect_command(buf, pinfo, tree)
    local t = tree:add(tarn, buf(), "TARN command record")
    t:add(f.kind, "command")
    t:add_le(f.command_time, buf(0, 8))
    local applied = {}
    for slot = 0, 3 do
        local s = t:add(buf(8 + slot, 1), "Bitsync " .. (slot + 1))
        s:add(f.slot, slot + 1)
        s:add(f.apply, buf(8 + slot, 1))
        s:add(f.link_analysis, buf(16 + slot, 1))
        add_setup(s, buf, 20 + SETUP_SIZE * slot)
        if buf(8 + slot, 1):uint() ~= 0 then applied[#applied + 1] = tostring(slot + 1) end
    end
    t:add(f.reserved, buf(12, 4))
    local target = buf(248, 4):le_uint()
    t:add_le(f.target_host, buf(248, 4))
    t:add_le(f.guard1, buf(252, 4))
    t:add_le(f.guard2, buf(256, 4))
    local g1, g2 = buf(252, 4):le_uint(), buf(256, 4):le_uint()
    local meaning
    if g1 == GUARD_1 and g2 == GUARD_2 then
        meaning = "shutdown of host " .. target
        t:add_proto_expert_info(e_shutdown)
    elseif g1 == 0 and g2 == 0 then
        meaning = #applied > 0 and ("setup of bitsync " .. table.concat(applied, ", ") .. " on host " .. target)
            or ("link-analysis view on host " .. target)
    else
        meaning = "guard words not valid: the host treats it as an ordinary command"
        t:add_proto_expert_info(e_guards)
    end
    t:add(f.meaning, meaning)
    pinfo.cols.info = "Command: " .. meaning
    return t
end

-- Whether buf holds a record of `size` bytes, plain (false) or with a trailer of this kind
-- (true); nil when it is neither.
local function record_form(buf, size, kind)
    if buf:len() == size then return false end
    if buf:len() ~= size + TRAILER_SIZE then return nil end
    if buf(size, 1):uint() ~= 0x54 or buf(size + 1, 1):uint() ~= 0x4B or buf(size + 2, 1):uint() ~= 1
        or buf(size + 3, 1):uint() ~= kind then
        return nil
    end
    return true
end

local function add_trailer(tree, buf, size, keyed, pinfo)
    if not keyed then
        tree:add(f.keyed, 0)
        return
    end
    local t = tree:add(buf(size, TRAILER_SIZE), "Key trailer")
    t:add(f.keyed, buf(size, 2), 1)
    t:add(f.trailer_version, buf(size + 2, 1))
    t:add(f.trailer_kind, buf(size + 3, 1))
    local counter = buf(size + 4, 8):le_uint64()
    local item = t:add_le(f.trailer_counter, buf(size + 4, 8))
    local seconds = (counter / 1000000):tonumber()
    item:append_text(" (" .. os.date("!%Y-%m-%d %H:%M:%S", seconds) .. " UTC)")
    t:add(f.trailer_mac, buf(size + 12, 32))
    pinfo.cols.info:append(" [key trailer, counter " .. tostring(counter) .. "]")
end

function tarn.dissector(buf, pinfo, tree)
    pinfo.cols.protocol = "TARN"
    local port = pinfo.dst_port
    local status_form, command_form = nil, nil
    if port == tarn.prefs.status_port then status_form = record_form(buf, STATUS_SIZE, 0x53) end
    if port == tarn.prefs.command_port then command_form = record_form(buf, COMMAND_SIZE, 0x43) end
    if status_form ~= nil then
        add_trailer(dissect_status(buf, pinfo, tree), buf, STATUS_SIZE, status_form, pinfo)
    elseif command_form ~= nil then
        add_trailer(dissect_command(buf, pinfo, tree), buf, COMMAND_SIZE, command_form, pinfo)
    else
        local t = tree:add(tarn, buf(), "TARN datagram")
        t:add_proto_expert_info(e_short)
        pinfo.cols.info = string.format("%d bytes: no TARN record", buf:len())
    end
end

local registered = {}
local function register_ports()
    local udp = DissectorTable.get("udp.port")
    for _, port in ipairs(registered) do udp:remove(port, tarn) end
    registered = { tarn.prefs.status_port, tarn.prefs.command_port }
    for _, port in ipairs(registered) do udp:add(port, tarn) end
end
tarn.prefs_changed = register_ports
register_ports()
