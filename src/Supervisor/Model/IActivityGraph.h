// IActivityGraph ("AG"): a node standing for a whole sub-graph (subject, topic, lesson). Its graph definition
// holds the sub-graph; executing the node enters it, traversing passes on to the follower. A deferred
// definition is brought local here. The "Subject", "Topic", "Lesson" and "AG" factories create it.
#pragma once

#include "Supervisor/Model/AActivity.h"

class IActivityGraphDefinition;

class IActivityGraph : public AActivity {
public:
    IActivityGraph();
    ~IActivityGraph() override;

    bool isGraphNode() const override { return true; }

    const String& description() const override;
    CountedPointer<AActivityDefinition> getBaseDefinition() const override;
    const AActivityDefinition& getBaseDefinitionRef() const override;
    // Null clears; a graph definition becomes the definition (given the user id when it is not 0); an
    // activity definition is ignored.
    void setBaseDefinition(const CountedPointer<AActivityDefinition>& definition) override;
    const String& getActivityName() const override;
    bool onDone() override { return true; }

    // Sets the definition (null allowed), giving it the node's user id when that is not 0.
    void definition(const CountedPointer<IActivityGraphDefinition>& definition);
    CountedPointer<IActivityGraphDefinition> definition() const;
    // Passes the id on to the definition, 0 included.
    void UserId(unsigned userId) override;
    unsigned UserId() const override { return AGNode::UserId(); }
    void forgetOids() override;

    // Asks for the real definition of a deferred one: at once when `immediate`, else in the background.
    void bringLocal(bool immediate);
    // A deferred definition is brought local first when the priority is above 0.
    bool FetchData(AGData& data, int priority) override;

    CountedPointer<AGNode> Traverse(const CountedPointer<AGNode>& previous, bool apply,
                                    bool& failed) override;
    // Null for a deferred definition: prediction does not pass a graph whose contents are not local.
    CountedPointer<AGNode> Predict(const CountedPointer<AGNode>& previous, AGData& data,
                                   IAssetPrediction& prediction) override;
    // Enters the sub-graph; a definition that stays deferred runs the default activity and posts
    // "ExecuteError".
    void Execute() override;
    // The activity part and the definition (shared).
    CountedPointer<AGNode> Clone() override;
    void Accept(ASupervisorVisitor* visitor, std::set<void*>& visited) override;
    // The node part, the activity fields and the graph definition reference.
    void streamIn(Request& r) const override;
    void streamOut(Request& r) override;

private:
    CountedPointer<IActivityGraphDefinition> m_definition;
};

class IActivityGraphFactory : public AGNodeFactory {
public:
    static constexpr const char* cm_strType = "AG";
    explicit IActivityGraphFactory(const char* name = cm_strType) : m_name(name) {}
    CountedPointer<AGNode> Create() const override;
    const char* type() const override { return m_name; }

private:
    const char* m_name;
};

class ISubjectFactory : public IActivityGraphFactory {
public:
    ISubjectFactory() : IActivityGraphFactory("Subject") {}
};

class ITopicFactory : public IActivityGraphFactory {
public:
    ITopicFactory() : IActivityGraphFactory("Topic") {}
};

class ILessonFactory : public IActivityGraphFactory {
public:
    ILessonFactory() : IActivityGraphFactory("Lesson") {}
};

// Registers the node factories in order: "start", "stop", "link", "soft", "Decision", "Activity",
// "Subject", "Topic", "Lesson", "AG"; then "G" for definitions and "adhoc" for algorithms; then installs the
// graph streaming that lower layers call (AGStreamBridge).
void registerNodeFactories();
