# What the release is published as. The version itself is project(VERSION);
# these are the facts that go with it into the package and its metadata.
set(MEDIACONV_RELEASE_DATE 2026-12-13)  # of the release PROJECT_VERSION
# The software-centre id, reverse-DNS as AppStream asks, and the repository
# whose raw files the metadata's screenshots name
# (<repository>/raw/main/docs/<picture>.png): set both where the project is
# published.
set(MEDIACONV_APPSTREAM_ID "io.github.mediaconv.mediaconv" CACHE STRING "AppStream component id")
set(MEDIACONV_REPOSITORY_URL "https://github.com/mediaconv/mediaconv" CACHE STRING
    "Public repository: the home page, and the screenshots' raw files under it")
set(MEDIACONV_MAINTAINER "mediaconv maintainers <maintainers@users.noreply.c-seed-ae860e76.example>"
    CACHE STRING "Maintainer of the Debian package")
