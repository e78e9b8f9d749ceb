// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/ExCmdId.h"

#include <QHash>
#include <QVector>

#include <utility>

namespace {

// Translates between the command words of batch scripts and their EX_CMD_ID identifiers, in both
// directions. The CommandTable constructor fills a vector (identifier to word) and a hash (word to
// identifier) from one list of pairs, so the two directions cannot drift apart. table() builds the
// single CommandTable on first use and hands out a const reference, from which idOf and wordOf
// read. Matching ignores letter case, while wordOf returns the spelling of the list.
// registerMetaType does not use the table; it makes the identifier type known to Qt by name.
struct CommandTable
{
    // The identifier's number is the position, so this lookup needs no search. A position for
    // which the list has no row holds an empty string.
    QVector<QString> words; // indexed by identifier
    // Keys are the words in upper case, so a lookup must convert its word the same way first. The
    // key for "load_I1_files" is "LOAD_I1_FILES"; asking for the word as listed would find
    // nothing.
    QHash<QString, EX_CMD_ID> byUpperWord;

    // Runs once, when table() is first called. The list is local and gone afterwards; words and
    // byUpperWord hold their own QString values, and nothing changes them later because table()
    // gives out a const object.
    CommandTable()
    {
        // Each row carries its own identifier, so the rows need not follow the order of the
        // enumeration. A new command needs a row here as well as its enumerator: without the row,
        // idOf answers NOT_EX_CMD for its word and wordOf gives an empty string for its
        // identifier. The words are what scripts contain, so changing more than the letter case of
        // one makes scripts that use the old word stop matching. The letter case written here
        // shows only in what wordOf returns.
        const std::pair<EX_CMD_ID, QString> pairs[] = {
            { CLEAR_I1_FILES, QStringLiteral("clear_I1_files") },
            { CLEAR_I0_FILES, QStringLiteral("clear_I0_files") },
            { SET_I1_ENERGY_PATTERN, QStringLiteral("set_i1_energy_pattern") },
            { SET_I0_ENERGY_PATTERN, QStringLiteral("set_i0_energy_pattern") },
            { LOAD_I1_FILES, QStringLiteral("load_I1_files") },
            { LOAD_I0_FILES, QStringLiteral("load_I0_files") },
            { LOAD_I1_FILES_OF_PATTERN, QStringLiteral("load_I1_files_of_pattern") },
            { LOAD_I0_FILES_OF_PATTERN, QStringLiteral("load_I0_files_of_pattern") },
            { CUT_F_I0, QStringLiteral("cut_f_i0") },
            { CUT_F_I1, QStringLiteral("cut_f_i1") },
            { CUT_L_I0, QStringLiteral("cut_l_i0") },
            { CUT_L_I1, QStringLiteral("cut_l_i1") },
            { SKIP_I0, QStringLiteral("skip_i0") },
            { SKIP_I1, QStringLiteral("skip_i1") },
            { SHOW_LATEST_I0, QStringLiteral("show_latest_i0") },
            { SHOW_LATEST_I1, QStringLiteral("show_latest_i1") },
            { ENG_BY_NAME_I0, QStringLiteral("eng_by_name_i0") },
            { ENG_BY_NAME_I1, QStringLiteral("eng_by_name_i1") },
            { ENG_BY_NAME_REG_EXP_I0, QStringLiteral("eng_by_name_reg_exp_i0") },
            { ENG_BY_NAME_REG_EXP_I1, QStringLiteral("eng_by_name_reg_exp_i1") },
            { ENG_BY_NAME_FACTOR_I0, QStringLiteral("eng_by_name_factor_i0") },
            { ENG_BY_NAME_FACTOR_I1, QStringLiteral("eng_by_name_factor_i1") },
            { ENG_BY_CALC_I0, QStringLiteral("eng_by_calc_i0") },
            { ENG_BY_CALC_I1, QStringLiteral("eng_by_calc_i1") },
            { ENG_CALC_BASE_I0, QStringLiteral("eng_calc_base_i0") },
            { ENG_CALC_BASE_I1, QStringLiteral("eng_calc_base_i1") },
            { ENG_CALC_DELTA_I0, QStringLiteral("eng_calc_delta_i0") },
            { ENG_CALC_DELTA_I1, QStringLiteral("eng_calc_delta_i1") },
            { ENG_CALC_END_I0, QStringLiteral("eng_calc_end_i0") },
            { ENG_CALC_END_I1, QStringLiteral("eng_calc_end_i1") },
            { ENG_CALC_NUM_I0, QStringLiteral("eng_calc_num_i0") },
            { ENG_CALC_NUM_I1, QStringLiteral("eng_calc_num_i1") },
            { ENG_CALC_EVEN_IN_ENG_I0, QStringLiteral("eng_calc_even_in_eng_i0") },
            { ENG_CALC_EVEN_IN_ENG_I1, QStringLiteral("eng_calc_even_in_eng_i1") },
            { ENG_CALC_EVEN_IN_DEG_I0, QStringLiteral("eng_calc_even_in_deg_i0") },
            { ENG_CALC_EVEN_IN_DEG_I1, QStringLiteral("eng_calc_even_in_deg_i1") },
            { ENG_CALC_DISP_UNIT_I0, QStringLiteral("eng_calc_disp_unit_i0") },
            { ENG_CALC_DISP_UNIT_I1, QStringLiteral("eng_calc_disp_unit_i1") },
            { ENG_BY_REF_I0, QStringLiteral("eng_by_ref_i0") },
            { ENG_BY_REF_I1, QStringLiteral("eng_by_ref_i1") },
            { SET_FLUO_TYPE, QStringLiteral("set_fluo_type") },
            { SET_BAND_W, QStringLiteral("set_band_w") },
            { SET_BAND_H, QStringLiteral("set_band_h") },
            { SELECT_DISP_IMAGE, QStringLiteral("select_disp_image") },
            { SEEK_IMAGE, QStringLiteral("seek_image") },
            { SAVE_IMAGE, QStringLiteral("save_image") },
            { SAVE_IMAGE_W_NUM, QStringLiteral("save_image_w_num") },
            { SAVE_ALL_IMAGES, QStringLiteral("save_all_images") },
            { SAVE_DATA, QStringLiteral("save_data") },
            { SAVE_DATA_AS_TIFF, QStringLiteral("save_data_as_tiff") },
            { MOVE_POSITION, QStringLiteral("move_position") },
            { SAVE_SPECTRA, QStringLiteral("save_spectra") },
            { CBAR_SET_RANGE, QStringLiteral("cbar_set_range") },
            { CBAR_SET_ALL, QStringLiteral("cbar_set_all") },
            { SELECT_REGION, QStringLiteral("select_region") },
            { SCALE_RESET, QStringLiteral("scale_reset") },
            { ZOOM_IN, QStringLiteral("zoom_in") },
            { SPECTRUM_PANE_NORMALIZE, QStringLiteral("spectrum_pane_normalize") },
            { SPECTRUM_PANE_ENERUGY_CORRECTION,
                QStringLiteral("spectrum_pane_enerugy_correction") },
            { ANALYZER_SHOW_WINDOW, QStringLiteral("analyzer_show_window") },
            { ANALYZER_SET_LCF_STD, QStringLiteral("analyzer_set_LCF_std") },
            { ANALYZER_SET_LCF_MODE, QStringLiteral("analyzer_set_LCF_mode") },
            { ANALYZER_EXEC_LCF, QStringLiteral("analyzer_exec_LCF") },
            { ANALYZER_SELECT_IMAGE, QStringLiteral("analyzer_select_image") },
            { ANALYZER_SELECT_IMAGE_TYPE, QStringLiteral("analyzer_select_image_type") },
            { ANALYZER_SET_RA_ENERGY, QStringLiteral("analyzer_set_ra_energy") },
            { ANALYZER_SET_RA_FACTOR, QStringLiteral("analyzer_set_ra_factor") },
            { ANALYZER_EXEC_RA, QStringLiteral("analyzer_exec_ra") },
            { ANALYZER_SET_FIXED_SCALE, QStringLiteral("analyzer_set_fixed_scale") },
            { ANALYZER_SET_SCALE_MAX, QStringLiteral("analyzer_set_scale_max") },
            { ANALYZER_SET_SCALE_MIN, QStringLiteral("analyzer_set_scale_min") },
            { ANALYZER_SET_DMUT_SCALE_MAX, QStringLiteral("analyzer_set_dMut_scale_max") },
            { ANALYZER_SET_DMUT_SCALE_MIN, QStringLiteral("analyzer_set_dMut_scale_min") },
            { ANALYZER_SET_RATIO_SCALE_MAX, QStringLiteral("analyzer_set_ratio_scale_max") },
            { ANALYZER_SET_RATIO_SCALE_MIN, QStringLiteral("analyzer_set_ratio_scale_min") },
            { ANALYZER_VIEW_NORMALIZE, QStringLiteral("analyzer_view_normalize") },
            { ANALYZER_VIEW_ENERUGY_CORRECTION,
                QStringLiteral("analyzer_view_enerugy_correction") },
            { ANALYZER_TARGET_ELEMENTS, QStringLiteral("analyzer_target_elements") },
            { ANALYZER_SELECT_ANALYSIS_MODE, QStringLiteral("analyzer_select_analysis_mode") },
            { ANALYZER_ELEMS_SELECT_TARGET, QStringLiteral("analyzer_elems_select_target") },
            { ANALYZER_ELEMS_SELECT_SHOW, QStringLiteral("analyzer_elems_select_show") },
            { ANALYZER_ELEMS_SET_DEVS, QStringLiteral("analyzer_elems_set_deVs") },
            { ANALYZER_ELEMS_SET_CORR_TH, QStringLiteral("analyzer_elems_set_corr_th") },
            { ANALYZER_ELEMS_SELECT_DISP_MODE, QStringLiteral("analyzer_elems_select_disp_mode") },
            { ANALYZER_ELEMS_SET_USE, QStringLiteral("analyzer_elems_set_use") },
            { ANALYZER_ELEMS_SORT_BY_AN, QStringLiteral("analyzer_elems_sort_by_an") },
            { ANALYZER_ELEMS_ROI, QStringLiteral("analyzer_elems_roi") },
            { ANALYZER_ELEMS_THDMUT, QStringLiteral("analyzer_elems_thdmut") },
            { ANALYZER_ELEMS_NO_NEG, QStringLiteral("analyzer_elems_no_neg") },
            { ANALYZER_ELEMS_BG_DMUT, QStringLiteral("analyzer_elems_bg_dMut") },
            { ANALYZER_ELEMS_BG_DMUTR, QStringLiteral("analyzer_elems_bg_dMutR") },
            { ANALYZER_ELEMS_BG_DE, QStringLiteral("analyzer_elems_bg_dE") },
            { ANALYZER_ELEMS_BG_ROI, QStringLiteral("analyzer_elems_bg_ROI") },
            { ANALYZER_ELEMS_BG_NROI, QStringLiteral("analyzer_elems_bg_NROI") },
            { ANALYZER_EXEC_ELEMS, QStringLiteral("analyzer_exec_elems") },
            { CALIB_SHOW_WINDOW, QStringLiteral("calib_show_window") },
            { CALIB_LOAD_STD, QStringLiteral("calib_load_std") },
            { CALIB_SET_EDGE_EV, QStringLiteral("calib_set_edge_eV") },
            { CALIB_EXEC, QStringLiteral("calib_exec") },
            { CALIB_LOAD_MAP, QStringLiteral("calib_load_map") },
            { CALIB_CLEAR_MAP, QStringLiteral("calib_clear_map") },
            { CALIB_SAVE_MAP, QStringLiteral("calib_save_map") },
            { CALIB_TYPE, QStringLiteral("calib_type") },
            { SAVEDATACFG_SHOW_WINDOW, QStringLiteral("saveDataCfg_show_window") },
            { SAVEDATACFG_SAVE_AS_TIFF, QStringLiteral("saveDataCfg_save_as_tiff") },
            { SAVEDATACFG_SAVE_AS_TEXT, QStringLiteral("saveDataCfg_save_as_text") },
            { SAVEDATACFG_TIFF_FIX_SCALE, QStringLiteral("saveDataCfg_tiff_fix_scale") },
            { SAVEDATACFG_TIFF_SCALE_MIN, QStringLiteral("saveDataCfg_tiff_scale_min") },
            { SAVEDATACFG_TIFF_SCALE_MAX, QStringLiteral("saveDataCfg_tiff_scale_max") },
            { SAVEDATACFG_TIFF_AS_ANALYZED, QStringLiteral("saveDataCfg_tiff_as_analyzed") },
            { SAVEDATACFG_TEXT_AS_CSV, QStringLiteral("saveDataCfg_text_as_csv") },
            { SAVEDATACFG_TEXT_AS_SSV, QStringLiteral("saveDataCfg_text_as_ssv") },
            { SAVEDATACFG_TEXT_AS_XYZ, QStringLiteral("saveDataCfg_text_as_xyz") },
            { SAVEDATACFG_TEXT_AS_VALS, QStringLiteral("saveDataCfg_text_as_vals") },
            { QUIT, QStringLiteral("quit") },
            { USE_I0, QStringLiteral("Use_I0") },
            { SUGGEST_ELM, QStringLiteral("Suggest_Elm") },
            { SUGGESTING_ELM, QStringLiteral("Suggesting_Elm") },
            { SUGGESTING_EDGE, QStringLiteral("Suggesting_Edge") },
            { SUGGESTING_EDGE_EV, QStringLiteral("Suggesting_Edge_eV") },
            { SUGGESTING_PRE_END_EV, QStringLiteral("Suggesting_Pre_End_eV") },
            { SUGGESTING_POST_START_EV, QStringLiteral("Suggesting_Post_Start_eV") },
            { SET_I0_DARK_AREA, QStringLiteral("set_i0_dark_area") },
            { SET_I1_DARK_AREA, QStringLiteral("set_i1_dark_area") },
            { CLEAR_I0_DARK_AREA, QStringLiteral("clear_i0_dark_area") },
            { CLEAR_I1_DARK_AREA, QStringLiteral("clear_i1_dark_area") },
            { CALIB_EXEC_WAIT, QStringLiteral("calib_exec_wait") },
            { SAVE_EACH_SPECTRUM, QStringLiteral("save_each_spectrum") },
            { SELECT_SAVE_EACH_KIND, QStringLiteral("select_save_each_kind") },
            { CBAR_SET_LEVELS, QStringLiteral("cbar_set_levels") },
            { CBAR_AUTO, QStringLiteral("cbar_auto") },
            { LOAD_I1_HDF5, QStringLiteral("load_I1_hdf5") },
            { LOAD_I0_HDF5, QStringLiteral("load_I0_hdf5") },
            { LOAD_HDF5_MEASUREMENT, QStringLiteral("load_hdf5_measurement") },
            { LOAD_DARK, QStringLiteral("load_dark") },
            { CLEAR_DARK, QStringLiteral("clear_dark") },
            { SET_DARK_EXPOSURE, QStringLiteral("set_dark_exposure") },
            { LOAD_ERRPOINTS, QStringLiteral("load_errpoints") },
            { USE_ERRPOINTS, QStringLiteral("use_errpoints") },
            { ALIGN_SET_REFERENCE, QStringLiteral("align_set_reference") },
            { ALIGN_FRAMES, QStringLiteral("align_frames") },
            { ALIGN_SET_SHIFT, QStringLiteral("align_set_shift") },
            { ALIGN_CLEAR_SHIFTS, QStringLiteral("align_clear_shifts") },
            { ALIGN_SAVE_SHIFTS, QStringLiteral("align_save_shifts") },
            { ALIGN_LOAD_SHIFTS, QStringLiteral("align_load_shifts") },
            { ANALYZER_SET_LCF_RANGE, QStringLiteral("analyzer_set_LCF_range") },
            { ANALYZER_SET_LCF_OLD, QStringLiteral("analyzer_set_LCF_old") },
            { ANALYZER_ELEMS_SET_STD, QStringLiteral("analyzer_elems_set_std") },
            { SUMUP_ADD, QStringLiteral("sumup_add") },
            { SUMUP_CLEAR, QStringLiteral("sumup_clear") },
            { ANALYZER_EXEC_SUMUP, QStringLiteral("analyzer_exec_sumup") },
            { PROCMAPS_LOAD, QStringLiteral("procmaps_load") },
            { PROCMAPS_CAPTURE, QStringLiteral("procmaps_capture") },
            { PROCMAPS_EXEC, QStringLiteral("procmaps_exec") },
            { SAVEDATACFG_TIFF_FLOAT, QStringLiteral("saveDataCfg_tiff_float") },
            { CBAR_SET_RAMP, QStringLiteral("cbar_set_ramp") },
        };
        // Creates the positions, as empty strings, before the loop writes to them by index,
        // because operator[] of QVector does not grow the vector. Each identifier in the list must
        // therefore be at least 0 and less than exCmdIdEnd, or the write in the loop falls outside
        // the vector.
        words.resize(exCmdIdEnd);
        for (const auto &p : pairs) {
            // If two rows had the same identifier, the later word would replace the earlier one
            // here, while byUpperWord would go on accepting both words. That would give a command
            // a second name, with wordOf answering the later of the two.
            words[p.first] = p.second;
            // Words must differ in more than letter case. Rows for "quit" and "Quit" would share
            // the key "QUIT", and since insert replaces an existing value, both spellings would
            // lead to the identifier of the later row.
            byUpperWord.insert(p.second.toUpper(), p.first);
        }
    }
};

// The single access point to the table. The reference stays valid after the call because the
// object is static, so callers can keep references into it, as wordOf does with words.
const CommandTable &table()
{
    // Built by the first call and not at program start, so a lookup made while other static
    // objects are being initialised still finds a filled table. C++ makes this initialisation
    // thread-safe: a second thread that arrives meanwhile waits until the constructor is done.
    // After that there are only reads, which need no lock.
    static const CommandTable t;
    return t;
}

} // namespace

namespace ExCmdTable {

// Finds the identifier of a command word in whatever letter case the script uses: "Save_Image"
// becomes "SAVE_IMAGE" and gives SAVE_IMAGE. The whole word has to match; blanks around it are not
// removed and a beginning such as "save_im" is not completed. Interpreter keywords, which begin
// with ":", have no row and so give NOT_EX_CMD.
EX_CMD_ID idOf(const QString &word)
{
    // QString::toUpper does not depend on the user's locale, so the many words with an "i" get the
    // same key under a Turkish locale as under any other. The second argument of value() is the
    // answer for a missing key.
    return table().byUpperWord.value(word.toUpper(), NOT_EX_CMD);
}

// The way back from idOf, but not always to the same text: a script's "LOAD_i1_FILES" goes to
// LOAD_I1_FILES and returns as "load_I1_files". Callers must be ready for an empty string, which
// is the answer for an identifier that has no word.
QString wordOf(EX_CMD_ID id)
{
    const auto &words = table().words;
    // QVector::at must not be given a position outside the vector, so both bounds are tested
    // first; an enumeration variable can hold a number that belongs to no command. An identifier
    // within the bounds but without a row needs no test of its own, as its position still holds
    // the empty string from the resize.
    return id >= 0 && id < words.size() ? words.at(id) : QString();
}

// Has to run before an EX_CMD_ID first travels through a queued connection, for instance between
// threads: Qt then stores a copy of the argument in an event and needs the registered type to do
// so. Calling it again does no harm, since Qt returns the same type number.
void registerMetaType()
{
    // The text has to equal the type's name as signal and slot signatures spell it, because Qt can
    // look up argument types by that name.
    qRegisterMetaType<EX_CMD_ID>("EX_CMD_ID");
}

} // namespace ExCmdTable
