// IAppFramework: the application object as the networked half of the system sees it: the way to the
// application's configuration. The application object implements it; network start-up keeps a pointer to it
// for its whole run.
#pragma once

class IAppFrameworkConfigurationData;

class IAppFramework {
public:
    virtual ~IAppFramework() = default;

    // The application's configuration (its chain, typed accessors and command line).
    virtual IAppFrameworkConfigurationData& configurationData() = 0;
};
