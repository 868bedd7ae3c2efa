#include "guardian/curated/curated.h"

namespace selk::guardian::curated {

const std::string_view kCuratedRules =
    R"rules(# Hand-judged domain rules of the guardian, used when no domain database file can be used.
# Columns: domain, rule, categories (comma-separated slugs, or "-" for none), and a free note.
# Every rule covers the domain and all its subdomains.
# Rules: "mixed" marks a platform that hosts explicit content among everything else, so the domain
# alone cannot tell whether a page is explicit; it stores the categories given plus mixed_adult.
# "mixed-users" is the same for a platform whose users' pages are its subdomains. "set" stores
# exactly the categories given; "suffix" does so for a public suffix listed as an entry of its own;
# "allow" stores nothing.

# Social platforms that permit adult content
twitter.com            mixed        social       adult media allowed behind a sensitive-media flag
x.com                  mixed        social       the same service under its new name
t.co                   mixed        social       its link shortener
twimg.com              mixed        social       its media host
reddit.com             mixed        social       communities marked NSFW sit beside all others
redd.it                mixed        social       its short links and image host
redditmedia.com        mixed        social       its media host
tumblr.com             mixed-users  social       blogs are subdomains; adult blogs persist
bsky.app               mixed        social       adult content is labelled, not removed
bsky.social            mixed        social       handles and hosted accounts
mastodon.social        mixed        social       federated timelines carry other servers' posts
pawoo.net              mixed        social       instance known for explicit illustration
baraag.net             mixed        social       instance for explicit illustration
vk.com                 mixed        social       adult communities common
ok.ru                  mixed        social       adult videos in user uploads
weibo.com              mixed        social       adult accounts common
cohost.org             mixed        social       adult posts allowed behind a flag
pillowfort.social      mixed        social       adult posts allowed behind a flag
mewe.com               mixed        social       adult groups allowed
imgur.com              mixed        filehosting  image host with adult galleries
ibb.co                 mixed        filehosting  image host used for adult images
dailymotion.com        mixed        video        adult uploads slip through moderation

# Chat services
discord.com            mixed        chat         age-restricted servers and channels
discord.gg             mixed        chat         its invite links
discordapp.com         mixed        chat         its older domain
discordapp.net         mixed        chat         its media host
telegram.org           mixed        chat         adult channels common
t.me                   mixed        chat         its channel links
telegram.me            mixed        chat         its older links
kik.com                mixed        chat         adult trading groups
chatroulette.com       mixed        chat         random video chat
telegra.ph             mixed        social       the messenger's publishing service

# Forums and imageboards
4chan.org              mixed        forums       explicit boards beside all others
4channel.org           mixed        forums       its work-safe boards' former domain
4cdn.org               mixed        forums       its image host
8kun.top               mixed        forums       boards of any kind

# Art, fiction, games and AI companions
character.ai           mixed        ai           companion chat bots
janitorai.com          mixed        ai           companion bots, explicit ones allowed
crushon.ai             mixed        ai           companion bots, explicit ones allowed
spicychat.ai           mixed        ai           companion bots, explicit ones allowed
chub.ai                mixed        ai           character cards of any kind
itch.io                mixed-users  games        creators' pages are subdomains; adult games allowed
newgrounds.com         mixed        games        adult games and art behind a filter
gamejolt.com           mixed        games        mature games allowed
pixiv.net              mixed        anime        illustration with explicit works behind a switch
zerochan.net           mixed        anime        anime image board
booru.org              mixed-users  filehosting  hosted image boards are subdomains
gumroad.com            mixed        shopping     creators sell adult works too
nicovideo.jp           mixed        video        video and art uploads of any kind
archiveofourown.org    mixed        -            fan fiction, explicit works tagged
deviantart.com         mixed-users  -            artists' pages were subdomains; mature art allowed

# File hosts and video-embed hosts
mega.nz                mixed        filehosting  encrypted file host
mega.io                mixed        filehosting  its other domain
mediafire.com          mixed        filehosting  file host
catbox.moe             mixed        filehosting  file host popular for adult clips
pixeldrain.com         mixed        filehosting  file host
gofile.io              mixed        filehosting  file host
krakenfiles.com        mixed        filehosting  file host
streamtape.com         mixed        filehosting,piracy  video embed host
doodstream.com         mixed        filehosting,piracy  video embed host
mixdrop.co             mixed        filehosting,piracy  video embed host
vidoza.net             mixed        filehosting,piracy  video embed host
upstream.to            mixed        filehosting,piracy  video embed host
filemoon.sx            mixed        filehosting,piracy  video embed host

# A piracy and anime site whose adult part is a subdomain
nyaa.si                set          piracy,anime anime torrents
sukebei.nyaa.si        set          adult        its adult half

# Corrections of sites that other lists misfile
crunchyroll.com        set          anime        anime streaming, not adult
bbc.co.uk              set          news         news, not a general portal
vimeo.com              set          video        video host that does not allow pornography

# Adult top-level and second-level domains
xxx                    suffix       adult        top-level domain for adult sites
porn                   suffix       adult        top-level domain
sex                    suffix       adult        top-level domain
adult                  suffix       adult        top-level domain
sex.hu                 suffix       adult        second-level domain for adult sites
erotica.hu             suffix       adult        second-level domain for adult sites
erotika.hu             suffix       adult        second-level domain for adult sites
)rules";

}  // namespace selk::guardian::curated
