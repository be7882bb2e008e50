# The dissector's fields that the dissector tests compare, and what tshark must show of the five
# records of DissectorRecords.h, one line each in the order they are sent or recorded: sourced by
# dissector_test.sh and recording_test.sh, which ask tshark for
#   -T fields -E separator='|' -E occurrence=a -E aggregator=, "${tarn_fields[@]}"
tarn_fields=(
  -e tarn.kind -e tarn.status.host_id -e tarn.status.bitsync_count -e tarn.status.sequence
  -e tarn.status.time -e tarn.status.state -e tarn.bs.clockcount -e tarn.bs.errorcount -e tarn.bs.esno
  -e tarn.bs.offsetfrequency -e tarn.bs.fspcount -e tarn.setup.bitrate -e tarn.setup.model
  -e tarn.setup.usingfsp -e tarn.setup.fspmsw -e tarn.command.target_host -e tarn.command.apply
  -e tarn.command.link_analysis -e tarn.command.guard1 -e tarn.command.guard2 -e tarn.command.meaning
  -e tarn.keyed -e tarn.trailer.counter
)

tarn_decoded_records="status|1|3|4242|86400.5|2,1,6,5|0,123456,0,0|0,77,0,0|0,11.25,0,0|0,-125.5,0,0|0,-3,0,0|0,0,2500000,0|0,0,2,0|0,0,1,0|0x00000000,0x00000000,0xfe6b2840,0x00000000|||||||0|
command|||||||||||0,1000000,0,0|0,0,0,0|0,0,0,0|0x00000000,0x00000000,0x00000000,0x00000000|7|0,1,0,0|0,0,0,1|0x00000000|0x00000000|setup of bitsync 2 on host 7|0|
command|||||||||||0,0,0,0|0,0,0,0|0,0,0,0|0x00000000,0x00000000,0x00000000,0x00000000|9|0,0,0,0|0,0,0,0|0x54a2d0e5|0xc10ff00d|shutdown of host 9|0|
status|1|3|4242|86400.5|2,1,6,5|0,123456,0,0|0,77,0,0|0,11.25,0,0|0,-125.5,0,0|0,-3,0,0|0,0,2500000,0|0,0,2,0|0,0,1,0|0x00000000,0x00000000,0xfe6b2840,0x00000000|||||||1|1700000000123456
command|||||||||||0,1000000,0,0|0,0,0,0|0,0,0,0|0x00000000,0x00000000,0x00000000,0x00000000|7|0,1,0,0|0,0,0,1|0x00000000|0x00000000|setup of bitsync 2 on host 7|1|1700000000123457"
