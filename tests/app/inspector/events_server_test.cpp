// The inspector's Events tab against the test API server: an object's events
// are those whose involved object it is, as its Describe text lists them,
// not those whose texts merely carry its name.
#include <gtest/gtest.h>

#include "app/workspace/server_workspace_fixture.h"
#include "kube/describe/describe_object.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;
using std::chrono::milliseconds;

// Loads a small shop namespace into the test API server, opens the workspace on it and compares,
// for four objects, the Events tab's cards and the Describe text with the messages expected. Every
// test step rests on open_shop, which adds the last event and waits until the snapshot holds them
// all. tab_events then moves the workspace's own selection, while describe works from the same
// snapshot without touching it. The names overlap: a Service and a Deployment are both called web,
// two messages of other objects contain web, and db-0 has events under two uids.
constexpr const char* kWebShop = R"(
apiVersion: v1
kind: Namespace
metadata: {name: shop}
---
apiVersion: v1
kind: Service
metadata: {name: web, namespace: shop}
spec: {ports: [{port: 80}]}
---
apiVersion: apps/v1
kind: Deployment
metadata: {name: web, namespace: shop}
spec:
  replicas: 1
  selector: {matchLabels: {app: web}}
  template:
    metadata: {labels: {app: web}}
    spec: {containers: [{name: app, image: "shop/web:1"}]}
---
apiVersion: v1
kind: Pod
metadata: {name: web-7f9c-x2, namespace: shop, labels: {app: web}}
spec: {containers: [{name: app, image: "shop/web:1"}]}
---
apiVersion: v1
kind: Pod
metadata: {name: db-0, namespace: shop}
spec: {containers: [{name: db, image: "shop/db:1"}]}
---
apiVersion: v1
kind: Event
metadata: {name: web.svc1, namespace: shop}
involvedObject: {kind: Service, name: web, namespace: shop}
reason: EnsuredLoadBalancer
message: Ensured load balancer
type: Normal
---
apiVersion: v1
kind: Event
metadata: {name: web.dep1, namespace: shop}
involvedObject: {kind: Deployment, name: web, namespace: shop}
reason: ScalingReplicaSet
message: Scaled up replica set web-7f9c to 1
type: Normal
---
apiVersion: v1
kind: Event
metadata: {name: web-7f9c-x2.pod1, namespace: shop}
involvedObject: {kind: Pod, name: web-7f9c-x2, namespace: shop}
reason: Pulled
message: Pulled image shop/web:1 for web
type: Normal
---
apiVersion: v1
kind: Event
metadata: {name: db-0.old1, namespace: shop}
involvedObject: {kind: Pod, name: db-0, namespace: shop, uid: gone-uid}
reason: Killing
message: Stopping the db-0 before this one
type: Normal
)";

class EventsServerTest : public ServerWorkspaceTest {
protected:
    // Four events come from the manifest; the fifth is built here because it must carry the uid of
    // the db-0 pod, which is known once the server holds the pod.
    gui::TestWindow open_shop() {
        api.load(kWebShop);
        const auto db = api.object("v1", "Pod", "shop", "db-0");
        EXPECT_TRUE(db);
        // Same kind, name and namespace as the event db-0.old1; the uid alone tells the two apart,
        // gone-uid there and the pod's own here.
        nlohmann::ordered_json ev = {
            {"apiVersion", "v1"},
            {"kind", "Event"},
            {"metadata", {{"name", "db-0.now1"}, {"namespace", "shop"}}},
            {"involvedObject",
             {{"kind", "Pod"}, {"name", "db-0"}, {"namespace", "shop"}, {"uid", (*db)["metadata"]["uid"]}}},
            {"reason", "Started"},
            {"message", "Started container db"},
            {"type", "Normal"}};
        api.add(ev);
        auto w = open();
        // Four manifest events and db-0.now1 make 5. Waiting for the full count means the events
        // that must not show are in the snapshot too, so their absence later comes from the choice
        // of events and not from a list still loading.
        EXPECT_TRUE(pump_until([&] {
            return !read().loading && !read().refresh_in_flight && read().snapshot.rows(ResourceKind::Events).size() == 5;
        }));
        return w;
    }
    // The text of each event card of the row's Events tab.
    std::vector<std::string> tab_events(gui::TestWindow& w, ResourceKind view, const std::string& name) {
        std::string id;
        // The name is looked up among the rows of one view, so web gives the Service's id under
        // Services and the Deployment's under Deployments.
        act([&](Workspace& x, WorkspaceCx& cx) {
            x.set_view(cx, view);
            for (const auto& r : x.snapshot.rows(view))
                if (r.name == name) id = r.id;
            x.select_resource(cx, id);
            x.select_inspector_tab(cx, kTabEvents);
        });
        t->advance(milliseconds(400));
        w.draw();
        std::vector<std::string> out;
        // Cards are numbered from 0 without gaps, so the first index not found ends the loop, and
        // a tab without cards gives an empty list. A card without text still adds an entry, which
        // keeps the count right.
        for (std::size_t i = 0; w.find("insp-ev-card#" + std::to_string(i)); ++i)
            out.push_back(w.text("insp-ev-card#" + std::to_string(i)).value_or(""));
        return out;
    }
    // Describes the row straight from the snapshot, whatever is selected. A name with no row gives
    // an empty text, in which no message is found.
    std::string describe(ResourceKind view, const std::string& name) {
        for (const auto& r : read().snapshot.rows(view))
            if (r.name == name) return kube::describe_object(r, read().snapshot);
        return {};
    }
};

TEST_F(EventsServerTest, AnObjectsEventsAreThoseAboutIt) {
    auto w = open_shop();
    using Messages = std::vector<std::string>;
    struct Case {
        ResourceKind view;
        const char* name;
        Messages messages;
    };
    for (const Case& c : {Case{ResourceKind::Services, "web", {"Ensured load balancer"}},
                          Case{ResourceKind::Deployments, "web", {"Scaled up replica set web-7f9c to 1"}},
                          Case{ResourceKind::Pods, "web-7f9c-x2", {"Pulled image shop/web:1 for web"}},
                          // The event of an earlier pod of that name (another uid) is not this pod's.
                          Case{ResourceKind::Pods, "db-0", {"Started container db"}}}) {
        const auto cards = tab_events(w, c.view, c.name);
        // Checked first because the loop below indexes c.messages by card: one card too many, such
        // as the old db-0 event, must end the test here.
        ASSERT_EQ(cards.size(), c.messages.size()) << c.name << "\n" << w.dump();
        for (std::size_t i = 0; i < cards.size(); ++i) EXPECT_NE(cards[i].find(c.messages[i]), std::string::npos) << cards[i];
        const auto text = describe(c.view, c.name);
        for (const auto& m : c.messages) EXPECT_NE(text.find(m), std::string::npos) << text;
    }
    // The loop above proves that the right messages are there; these two prove that others are
    // not. Both unwanted messages contain the object's name, so a search by text would have let
    // them in.
    EXPECT_EQ(describe(ResourceKind::Pods, "db-0").find("Stopping the db-0"), std::string::npos);
    EXPECT_EQ(describe(ResourceKind::Services, "web").find("Scaled up"), std::string::npos);
}

}  // namespace
}  // namespace kelmo::app::test
