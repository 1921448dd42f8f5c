# JUCE 7.0.5's FreeType font list (graphics' Linux fonts), built from a copy with this mend of the
# framework's own text:
# - The first typeface made from memory (the editor's own embedded fonts) builds the font list,
#   which opens every font file in the system's font folders to learn its family: about 55 ms with
#   the 127 fonts of a bare Debian, more with a desktop's fonts, on the thread that opens the first
#   window. The copy reads those folders on a thread of its own, with its own FreeType library,
#   while the window is being made; the first question about the system's fonts (a family by name,
#   the list of families) waits for it to end.
# As with the other mends: with 7.0.5 a mend that no longer finds its text fails the configure;
# with another version the mends that miss are reported, the rest apply; with none, the
# framework's own module unit is built.
set(trelm_graphics_dir "${JUCE_MODULES_DIR}/juce_graphics")
set(trelm_patched_graphics_dir "${CMAKE_BINARY_DIR}/juce-patched/juce_graphics")
file(STRINGS "${trelm_graphics_dir}/juce_graphics.h" trelm_graphics_version_line REGEX "^[ \t]*version:[ \t]*[0-9.]+")
string(REGEX REPLACE ".*version:[ \t]*([0-9.]+).*" "\\1" trelm_graphics_version "${trelm_graphics_version_line}")
include("${CMAKE_CURRENT_LIST_DIR}/JuceMends.cmake")
set(trelm_mended 0)
set(trelm_missed "")

file(READ "${trelm_graphics_dir}/native/juce_freetype_Fonts.cpp" trelm_fonts_text)

trelm_mend_in(trelm_fonts_text
"    FTTypefaceList()  : library (new FTLibWrapper())
    {
        scanFontPaths (getDefaultFontDirectories());
    }

    ~FTTypefaceList()
    {
        clearSingletonInstance();
    }"
"    FTTypefaceList()  : library (new FTLibWrapper())
    {
        // The system's font folders are read on a thread of their own, with a FreeType library of
        // its own (one is not to be shared between threads), while the window is being made.
        const auto scan = [this]
        {
            const FTLibWrapper::Ptr ownLibrary (new FTLibWrapper());

            for (auto& path : getDefaultFontDirectories())
                for (const auto& iter : RangedDirectoryIterator (File::getCurrentWorkingDirectory().getChildFile (path), true))
                    if (iter.getFile().hasFileExtension (\"ttf;pfb;pcf;otf\"))
                        trelmScanFont (ownLibrary, trelmFound, iter.getFile());
        };

        try
        {
            trelmScanner = std::thread (scan);
        }
        catch (...)
        {
            scan(); // no thread to be had: read them here, as the framework does
        }
    }

    ~FTTypefaceList()
    {
        trelmScanSystemFonts();
        clearSingletonInstance();
    }")
trelm_mend_in(trelm_fonts_text
"    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (FTTypefaceList)"
"    // The first question about the system's fonts waits for the reading to end.
    void trelmScanSystemFonts() const
    {
        auto& self = *const_cast<FTTypefaceList*> (this);

        if (std::exchange (self.trelmTaken, true))
            return;

        if (self.trelmScanner.joinable())
            self.trelmScanner.join();

        for (auto* face : self.trelmFound)
            self.faces.add (face);
        self.trelmFound.clear (false);
        self.trelmSortFaces();
    }

    static void trelmScanFont (const FTLibWrapper::Ptr& ownLibrary, OwnedArray<KnownTypeface>& found, const File& file)
    {
        int faceIndex = 0;
        int numFaces = 0;

        do
        {
            FTFaceWrapper face (ownLibrary, file, faceIndex);

            if (face.face != nullptr)
            {
                if (faceIndex == 0)
                    numFaces = (int) face.face->num_faces;

                if ((face.face->face_flags & FT_FACE_FLAG_SCALABLE) != 0)
                    found.add (new KnownTypeface (file, faceIndex, face));
            }

            ++faceIndex;
        }
        while (faceIndex < numFaces);
    }

    std::thread trelmScanner;
    OwnedArray<KnownTypeface> trelmFound;
    bool trelmTaken = false;

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (FTTypefaceList)")
foreach(trelm_reader
        "    StringArray findAllFamilyNames() const
    {"
        "    StringArray findAllTypefaceStyles (const String& family) const
    {"
        "    void getMonospacedNames (StringArray& monoSpaced) const
    {"
        "    void getSerifNames (StringArray& serif) const
    {"
        "    void getSansSerifNames (StringArray& sansSerif) const
    {"
        "    const KnownTypeface* matchTypeface (const String& familyName, const String& style) const noexcept
    {")
    trelm_mend_in(trelm_fonts_text "${trelm_reader}" "${trelm_reader}
        trelmScanSystemFonts();
")
endforeach()
# A folder added by hand joins the system's fonts, as it did; the sorting becomes a function of its own.
trelm_mend_in(trelm_fonts_text
"    void scanFontPaths (const StringArray& paths)
    {"
"    void scanFontPaths (const StringArray& paths)
    {
        trelmScanSystemFonts();
")
trelm_mend_in(trelm_fonts_text
"                    scanFont (iter.getFile());
            }
        }
"
"                    scanFont (iter.getFile());
            }
        }

        trelmSortFaces();
    }

    void trelmSortFaces()
    {
")

trelm_report_missed("Font list: JUCE ${trelm_graphics_version}'s graphics" "${trelm_graphics_version}" "${trelm_missed}")

if(trelm_mended EQUAL 0)
    message(STATUS "Font list: the framework's own")
else()
    trelm_build_mended_module(juce_graphics "${trelm_patched_graphics_dir}"
                              "native/juce_freetype_Fonts.cpp|trelm_fonts_text")
endif()
