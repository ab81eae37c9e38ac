// References: replacement releases what it replaces, notifications reach
// dependents depth first in registration order, deletion clears dependents.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/reference.h"

namespace {

// Where Node writes its messages and deletions; Journal points it at its log for each test and
// sets it back to null afterwards, so a Node outside a test logs nothing.
std::vector<std::string>* journal = nullptr;

// A node with two references that logs the messages it receives and its deletion.
class Node : public ReferenceTarget {
public:
    explicit Node(std::string name) : name_(std::move(name)) {}
    ~Node() override {
        if (journal) journal->push_back("deleted " + name_);
    }
    // Both slots are reported even when empty; an unset slot holds null.
    int NumRefs() override { return 2; }
    RefTargetHandle GetReference(int i) override { return refs_[i]; }
    // Logs "receiver<-sender:message"; returning REF_STOP when stop_ is set ends the notification
    // below this node.
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle from, PartID&, RefMessage msg, BOOL) override {
        // from is cast to Node, which holds because every target in these tests is a Node.
        if (journal) journal->push_back(name_ + "<-" + static_cast<Node*>(from)->name_ + ":" + std::to_string(msg));
        return stop_ ? REF_STOP : REF_SUCCEED;
    }
    // Each slot is cloned through remap, so a target reached twice maps to one copy; BaseClone is
    // then called with source, copy and directory.
    RefTargetHandle Clone(RemapDir& remap) override {
        auto* n = new Node(name_ + "'");
        for (int i = 0; i < 2; ++i) n->ReplaceReference(i, remap.CloneRef(refs_[i]));
        BaseClone(this, n, remap);
        return n;
    }
    bool stop_ = false;
    std::string name_;

protected:
    // Stores the slot; the tests change slots only through ReplaceReference.
    void SetReference(int i, RefTargetHandle t) override { refs_[i] = t; }

private:
    RefTargetHandle refs_[2] = {nullptr, nullptr};
};

struct Journal : ::testing::Test {
    std::vector<std::string> log;
    void SetUp() override { journal = &log; }
    void TearDown() override { journal = nullptr; }
};

TEST_F(Journal, ReplaceReferenceReleasesTheReplacedTargetOnlyWhenUnused) {
    auto* owner = new Node("owner");
    auto* other = new Node("other");
    auto* a = new Node("a");
    auto* b = new Node("b");
    owner->ReplaceReference(0, a);
    other->ReplaceReference(0, a);
    owner->ReplaceReference(0, b);  // a is still held by `other`
    EXPECT_EQ(log, std::vector<std::string>{});
    // After owner switched to b, only other remains a dependent of a.
    EXPECT_EQ(a->NumDependents(), 1);
    other->ReplaceReference(0, nullptr);  // a's last dependent goes
    EXPECT_EQ(log, std::vector<std::string>{"deleted a"});
    owner->ReplaceReference(0, nullptr, FALSE);  // kept on request
    // With deletion declined, b outlives its last dependent and has to be deleted by hand.
    EXPECT_EQ(b->NumDependents(), 0);
    delete b;
    // owner and other hold nothing now, so each DeleteMe frees only the node itself.
    owner->DeleteMe();
    other->DeleteMe();
}

TEST_F(Journal, NotificationsTravelDepthFirstInDependentOrder) {
    // leaf <- mid1 <- top, leaf <- mid2; mid1 registered first.
    auto* leaf = new Node("leaf");
    auto* mid1 = new Node("mid1");
    auto* mid2 = new Node("mid2");
    auto* top = new Node("top");
    mid1->ReplaceReference(0, leaf);
    mid2->ReplaceReference(0, leaf);
    top->ReplaceReference(0, mid1);
    // mid1 and then top beneath it are told before mid2, so the notice travels depth first in the
    // order dependents registered.
    leaf->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    EXPECT_EQ(log, (std::vector<std::string>{"mid1<-leaf:80", "top<-mid1:80", "mid2<-leaf:80"}));

    log.clear();
    mid1->stop_ = true;  // REF_STOP ends the branch
    leaf->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    // top is no longer reached, while mid2 on the other branch still is.
    EXPECT_EQ(log, (std::vector<std::string>{"mid1<-leaf:80", "mid2<-leaf:80"}));
    // Only the two roots are deleted by hand; mid1 and leaf go when their last holders release
    // them.
    top->DeleteMe();
    mid2->DeleteMe();
}

TEST_F(Journal, DeletingATargetClearsItsDependentsReferences) {
    auto* owner = new Node("owner");
    auto* t = new Node("t");
    owner->ReplaceReference(1, t);
    // t is deleted while owner still holds it: owner is first told REFMSG_TARGET_DELETED, then t's
    // destructor runs.
    t->DeleteMe();
    EXPECT_EQ(owner->GetReference(1), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"owner<-t:" + std::to_string(REFMSG_TARGET_DELETED), "deleted t"}));
    delete owner;  // a maker freed directly releases nothing twice
}

TEST_F(Journal, DeletingAMakerFreesTargetsNobodyElseHolds) {
    auto* owner = new Node("owner");
    auto* shared = new Node("shared");
    auto* keeper = new Node("keeper");
    owner->ReplaceReference(0, new Node("own"));
    owner->ReplaceReference(1, shared);
    keeper->ReplaceReference(0, shared);
    // Deleting owner frees "own", held only by owner, but not shared, which keeper still holds;
    // owner's destructor logs first.
    delete owner;
    EXPECT_EQ(log, (std::vector<std::string>{"deleted owner", "deleted own"}));
    EXPECT_EQ(shared->NumDependents(), 1);
    keeper->DeleteMe();
}

TEST_F(Journal, CloneThroughARemapDirectoryCopiesASharedTargetOnce) {
    auto* shared = new Node("s");
    auto* root = new Node("r");
    root->ReplaceReference(0, shared);
    // root holds the same target in both slots.
    root->ReplaceReference(1, shared);
    DefaultRemapDir remap;
    // Cloning root through one directory copies shared once and reuses that copy for the second
    // slot.
    auto* copy = static_cast<Node*>(remap.CloneRef(root));
    ASSERT_NE(copy, root);
    EXPECT_EQ(copy->GetReference(0), copy->GetReference(1));
    EXPECT_NE(copy->GetReference(0), shared);
    // The copy's name gets a trailing quote from Node::Clone.
    EXPECT_EQ(static_cast<Node*>(copy->GetReference(0))->name_, "s'");
    copy->DeleteMe();
    root->DeleteMe();
}

} // namespace
