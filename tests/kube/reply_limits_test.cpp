// Answers larger than their request allows: the version and discovery
// documents a few MiB, lists 1 GiB; a longer answer ends with the path's own
// error while it is read, and what the server would still send is not read.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/task.h"
#include "kube/kube_client.h"
#include "support/test_server.h"

namespace kelmo::kube {
namespace {

using test::ServerRequest;
using test::ServerResponse;

TEST(ReplyLimits, EachPathHasItsLimit) {
    const std::pair<const char*, std::size_t> cases[] = {
        {"/version", kDocumentReplyLimit},
        {"/api", kDocumentReplyLimit},
        {"/api/v1", kDocumentReplyLimit},
        {"/apis", kDocumentReplyLimit},
        {"/apis/apps", kDocumentReplyLimit},
        {"/apis/apps/v1", kDocumentReplyLimit},
        {"/apis/apps/v1?timeout=32s", kDocumentReplyLimit},
        {"/api/v1/pods", kListReplyLimit},
        {"/api/v1/namespaces/shop/pods/web-1", kListReplyLimit},
        {"/apis/apps/v1/deployments?limit=500", kListReplyLimit},
        {"/api/v1/nodes/n1/proxy/stats/summary", kListReplyLimit},
        {"/openapi/v2", kListReplyLimit},
    };
    for (const auto& [path, limit] : cases) EXPECT_EQ(reply_limit_for(path), limit) << path;
}

TEST(ReplyLimits, ALongerAnswerEndsWithThePathsError) {
    test::TestServer server;
    // One JSON string just past the version document's limit.
    const std::string version = "\"" + std::string(kDocumentReplyLimit, 'v') + "\"";
    server.on("GET", "/version", [&](const ServerRequest&) { return ServerResponse::json(version); });
    auto written = std::make_shared<std::atomic<std::size_t>>(0);
    server.on_stream("GET", "/api/v1/pods", [written](const ServerRequest&, test::ResponseWriter& w) {
        w.start(200, {{"Content-Type", "application/json"}});
        if (!w.write("{\"items\":[\"")) return;
        const std::string piece(64u << 10, 'p');
        for (int i = 0; i < 4096; ++i) {  // 256 MiB unless the client stops reading
            if (!w.write(piece)) return;
            written->fetch_add(piece.size());
        }
        w.write("\"]}");
        w.finish();
    });
    ResolvedContext ctx;
    ctx.context = "limits";
    ctx.server = server.url("");
    while (!ctx.server.empty() && ctx.server.back() == '/') ctx.server.pop_back();
    ctx.ca_pem = server.ca_pem();
    ctx.token = "t";
    auto client = KubeClient::create(std::move(ctx), kOrdinaryLimits);
    ASSERT_TRUE(client.ok()) << client.error().chain();

    auto v = core::block_on((*client)->get_json("/version", std::nullopt));
    ASSERT_FALSE(v.body.ok());
    EXPECT_EQ(v.body.error().message(), "the server's reply for /version is larger than 8 MiB");

    KubeRequest list;
    list.path = "/api/v1/pods?limit=500";
    list.body_limit = 2u << 20;
    auto pods = core::block_on((*client)->request_json(std::move(list)));
    ASSERT_FALSE(pods.body.ok());
    EXPECT_EQ(pods.body.error().message(), "the server's reply for /api/v1/pods is larger than 2 MiB");
    EXPECT_LT(written->load(), std::size_t(64) << 20) << "the answer was read on past its limit";
}

}  // namespace
}  // namespace kelmo::kube
