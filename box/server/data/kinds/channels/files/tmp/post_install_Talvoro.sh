#!/bin/sh
lists=/etc/enigma2/bouquets.tv
if ! grep -qsF '"userbouquet.@NAME@.tv"' $lists; then
    echo '#SERVICE 1:7:1:0:0:0:0:0:0:0:FROM BOUQUET "userbouquet.@NAME@.tv" ORDER BY bouquet' >>$lists
fi
echo "Channel list added: @TITLE@"
