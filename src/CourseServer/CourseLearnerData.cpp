#include "CourseServer/CourseLearnerData.h"

#include <cctype>
#include <mutex>

#include "CourseServer/CourseFolder.h"
#include "CourseServer/CourseLearners.h"
#include "Net/Wire/AuthToken.h"
#include "NetClient/ICachedObject.h"
#include "Supervisor/Data/AGData.h"
#include "Utils/Config/ConfigFile.h"

namespace {

// The token of the stores the server makes: any text but the bare-user one, which AGData refuses to save.
constexpr const char* kLearnerDataToken = "CourseServer";

// The values the calling thread lends AGData for one save or load, or null.
thread_local VDictionary* t_lentLearnerData = nullptr;

// An object over the lent values: "AGData" reads and writes them; every other object (AGData also loads
// "ConfigData") is empty and keeps nothing.
class LentLearnerObject : public ICachedObject {
public:
    explicit LentLearnerObject(VDictionary* values) : m_values(values) {}

    CountedPointer<VDictionary> load(unsigned int, bool) override {
        return CountedPointer<VDictionary>(m_values ? new VDictionary(*m_values) : new VDictionary);
    }
    void save(unsigned int, const QXString<char>& name, const IVariant& value) override {
        if (m_values)
            (*m_values)[name] = value;
    }
    void commit(bool) override {}

private:
    VDictionary* m_values;
};

ICachedObject::Factory g_factoryBeforeLearnerData = nullptr;

ICachedObject* lentLearnerObjectFactory(const AuthToken& token, const QXString<char>& objectName,
                                        const char* interfaceName) {
    if (t_lentLearnerData != nullptr)
        return new LentLearnerObject(objectName == "AGData" ? t_lentLearnerData : nullptr);
    return g_factoryBeforeLearnerData ? g_factoryBeforeLearnerData(token, objectName, interfaceName)
                                      : nullptr;
}

// Lends `values` to the AGData stores of this thread while it lives.
class LendLearnerData {
public:
    explicit LendLearnerData(VDictionary& values) {
        static std::once_flag installed;
        std::call_once(installed, [] {
            g_factoryBeforeLearnerData = ICachedObject::installed();
            ICachedObject::install(&lentLearnerObjectFactory);
        });
        t_lentLearnerData = &values;
    }
    ~LendLearnerData() { t_lentLearnerData = nullptr; }
    LendLearnerData(const LendLearnerData&) = delete;
    LendLearnerData& operator=(const LendLearnerData&) = delete;
};

std::string lowerLearnerName(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

std::optional<VDictionary> CourseLearnerData::sampleValues(const CourseFolder& course,
                                                           const Learner& learner) {
    ConfigFile accounts(QXString<char>(course.learners().string().c_str()), false);
    AConfigFile::NameSet sections;
    accounts.keys(sections);
    const std::string wanted = lowerLearnerName(learner.name) + ".data";
    const VDictionary* section = nullptr;
    for (const QXString<char>& name : sections)
        if (lowerLearnerName(name.c_str()) == wanted)
            section = accounts.findSection(name);
    if (section == nullptr || section->empty())
        return std::nullopt;

    AGData data(AuthToken(learner.oid, kLearnerDataToken));
    // "<module>.<key>" names a module of the knowledge base, as the routing files name places of the learner
    // data; a plain key goes to the module "Learner".
    for (const auto& [key, value] : *section) {
        const size_t dot = key.find('.');
        if (dot != QXString<char>::npos && dot > 0 && dot + 1 < key.size())
            data.setData(key.substr(0, dot), key.substr(dot + 1), value);
        else
            data.setData(kModule, key, value);
    }
    VDictionary values;
    LendLearnerData lend(values);
    data.saveData(learner.oid, false);
    return values;
}

VDictionary CourseLearnerData::modules(uint32_t learner, const VDictionary& values) {
    VDictionary copy(values);
    AGData data(AuthToken(learner, kLearnerDataToken));
    {
        LendLearnerData lend(copy);
        data.loadData(learner);
    }
    VDictionary modules;
    for (const QXString<char>& name : data.moduleNames(IDataLocation::kKnowledgeBase))
        modules[name] = IVariant(data.getData(name));
    return modules;
}
