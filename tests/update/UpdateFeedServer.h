#pragma once

#include "LoopbackHttpServer.h"

#include <QByteArray>

namespace parlance::testing {

// An update feed announcing one release.
inline QByteArray feedAnnouncing(const QByteArray& shortVersion, const QByteArray& build,
                                 const QByteArray& url = "https://example.org/parlance-latest.tar.gz")
{
    return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
  <channel>
    <item>
      <title>Parlance )" + shortVersion + R"(</title>
      <enclosure url=")" + url + R"(" sparkle:shortVersionString=")" + shortVersion + R"(" sparkle:version=")" + build + R"("/>
    </item>
  </channel>
</rss>
)";
}

// A loopback web site whose "/appcast.xml" answers with `answer`, which a test may change.
struct UpdateFeedServer {
    HttpResponse answer{200, feedAnnouncing("1.4.2", "42"), "application/rss+xml", {}, false, -1};
    LoopbackHttpServer server{[this](const HttpRequest&) { return answer; }};
};

} // namespace parlance::testing
