#pragma once

#include <array>

/// The groups of paths that the backup options select.
namespace newfirms::rutascopia {

inline constexpr std::array channelLists{
    "/etc/enigma2/alternatives*",
    "/etc/enigma2/blacklist*",
    "/etc/enigma2/bouquets*",
    "/etc/enigma2/lamedb*",
    "/etc/tuxbox/virtualKeyboard_recent.conf",
    "/etc/tuxbox/satellites.xml",
    "/etc/tuxbox/cables.xml",
    "/etc/tuxbox/terrestrial.xml",
    "/etc/enigma2/terrestrial.xml",
    "/etc/enigma2/userbouquet*",
    "/etc/enigma2/whitelist",
};

inline constexpr std::array frontPanelPictures{
    "/usr/share/enigma2/piconlcd/",
    "/usr/share/enigma2/vfd_icons/",
};

inline constexpr std::array softcams{
    "/etc/CCcam.cfg",
    "/etc/CCcam.channelinfo",
    "/etc/CCcam.prio",
    "/etc/CCcam.providers",
    "/usr/camd/",
    "/usr/bin/CCcam*",
    "/etc/.ActiveCamd",
    "/etc/.CamdReStart.sh",
    "/etc/.CamdStart.sh",
    "/etc/tuxbox/config/",
    "/etc/tuxbox/conf/oscam-ymod",
    "/etc/tuxbox/conf/",
    "/usr/bin/Oscam*",
    "/usr/bin/oscam*",
    "/usr/bin/sbox*",
    "/usr/bin/users.sbox",
    "/usr/bin/*.list",
    "/usr/keys/*",
    "/usr/script/*.sh",
    "/usr/bin/socat",
    "/usr/bin/ncam*",
    "/usr/bin/wicardd*",
};

inline constexpr std::array settings{
    "/etc/default_gw",
    "/etc/TalvoroPlug.ins",
    "/etc/enigma2/settings",
    "/etc/enigma2/timers.xml",
    "/etc/default/dropbear",
    "/etc/auto.network",
    "/etc/network/interfaces",
    "/etc/wpa_supplicant.conf",
    "/etc/vexBookmarks",
    "/etc/passwd",
    "/etc/passwd-",
    "/etc/shadow",
    "/etc/mhw_Equiv.epg",
    "/etc/Talvorobkq_*",
    "/etc/MultiQuickButton/",
    "/etc/fstab",
    "/etc/hostname",
    "/etc/host.conf",
    "/etc/enigma2/automounts.xml",
    "/etc/enigma2/zel_autotimers.xml",
    "/etc/inadyn.conf",
    "/etc/resolv.conf",
    "/etc/samba/smb-user.conf",
    "/etc/wpa_supplicant.ath0.conf",
    "/etc/wpa_supplicant.wlan0.conf",
    "/etc/lcd4linux.conf",
    "/etc/enigma2/LCD4linux*.lcd",
    "/etc/enigma2/emc*.cfg",
    "/etc/init.d/usr_*",
    "/etc/Talvoro*.xml",
    "/etc/Talvorov2_*.conf",
    "/etc/enigmalight.conf",
    "/etc/enigma2/lcd4config",
    "/etc/enigma2/skin_user.xml",
    "/etc/wifi/*.wifi",
    "/usr/lib/enigma2/python/Plugins/Extensions/MediaCenter/skins/default/skin*.xml",
    "/usr/share/enigma2/display/clock_skin/active",
    "/var/lib/zerotier-one/",
    "/var/lib/tailscale/",
    "/etc/rclone.conf",
    "/usr/bin/enigma2_pre_start.sh",
    "/etc/wireguard/",
    "/usr/share/xupnpd/",
    "/etc/enigma2/nameserversdns.conf",
};

/// Not backed up whole: `devcarpetas` picks from the folders in them.
inline constexpr std::array pluginsAndSkins{
    "/usr/lib/enigma2/python/Plugins/SystemPlugins/",
    "/usr/lib/enigma2/python/Plugins/Extensions/",
    "/usr/share/enigma2/",
};

} // namespace newfirms::rutascopia
