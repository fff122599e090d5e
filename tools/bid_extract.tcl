# 招标文件信息提取: reads the text of a tender PDF (poppler's pdftotext), finds key facts
# by pattern and exports them as CSV for a spreadsheet.
# In-process: the launcher sources this file into its own namespace and calls [App new parent].
# Stand-alone: run as the main program, it opens its window and ends when it is closed.
package require Tk
source -encoding utf-8 [file join [file dirname [info script]] tool_common.tcl]

# Fact label -> pattern whose first group is the value (text as pdftotext -layout gives it).
variable PATTERNS {
    项目名称     {(?:项目名称|工程名称|采购项目名称)\s*[:：]\s*([^\n]+)}
    项目编号     {(?:项目编号|招标编号|采购编号)\s*[:：]\s*([^\s]+)}
    采购人       {(?:采购人|招标人)(?:名称)?\s*[:：]\s*([^\n]+)}
    预算金额     {(?:预算金额|项目预算|采购预算|最高限价|招标控制价)\s*[:：]\s*([^\n]+)}
    投标截止时间 {(?:投标截止时间|递交投标文件截止时间|响应文件提交截止时间|截止时间)\s*[:：]\s*([^\n]+)}
    开标时间     {开标时间\s*[:：]\s*([^\n]+)}
    联系电话     {(?:联系电话|电话)\s*[:：]\s*([0-9][0-9\- ]{5,}[0-9])}
}

# Label/value pairs of the facts found in $text, in the order of PATTERNS; the first match
# of each pattern counts.
proc extract_facts {text} {
    variable PATTERNS
    set facts {}
    foreach {label pattern} $PATTERNS {
        if {[regexp -- $pattern $text -> value]} {
            # Columns of a layout page are separated by runs of blanks: keep the first.
            set value [lindex [regexp -inline -- {^.*?(?=\s{3,}|$)} [string trim $value]] 0]
            lappend facts $label [string trim $value]
        }
    }
    return $facts
}

# One CSV field, quoted when needed (RFC 4180).
proc csv_field {value} {
    if {[regexp {[",\r\n]} $value] || [string trim $value] ne $value} {
        return "\"[string map {\" \"\"} $value]\""
    }
    return $value
}

# CSV text of label/value pairs with a header row; CRLF lines, BOM so that spreadsheet
# programs read it as UTF-8.
proc facts_to_csv {facts} {
    set lines [list "[csv_field 字段],[csv_field 内容]"]
    foreach {label value} $facts {
        lappend lines "[csv_field $label],[csv_field $value]"
    }
    return "\uFEFF[join $lines \r\n]\r\n"
}

# Text of a PDF file through pdftotext.
proc pdf_text {path} {
    set path [file normalize $path]
    set ch [open |[list pdftotext -layout -enc UTF-8 $path -] r]
    fconfigure $ch -encoding utf-8
    set text [read $ch]
    close $ch
    return $text
}

oo::class create App {
    superclass ToolWindow
    variable win facts tree status

    constructor {parent} {
        next $parent bidextract "招标文件信息提取" 640x420
        set facts {}
        set font {{微软雅黑} 10}
        set bar [frame $win.bar]
        pack $bar -fill x -padx 10 -pady 8
        button $bar.open -text "打开 PDF…" -font $font -command [list [self] open_pdf]
        button $bar.export -text "导出 CSV…" -font $font -command [list [self] export_csv]
        pack $bar.open $bar.export -side left -padx 4
        set tree [ttk::treeview $win.tree -columns {label value} -show headings]
        $tree heading label -text 字段
        $tree heading value -text 内容
        $tree column label -width 140 -stretch 0
        pack $tree -fill both -expand 1 -padx 10
        set status [label $win.status -text "请选择招标文件（PDF）" -font $font -anchor w]
        pack $status -fill x -padx 10 -pady 6
    }

    # Shows the facts of $path; returns them.
    method load {path} {
        set facts [extract_facts [pdf_text $path]]
        $tree delete [$tree children {}]
        foreach {label value} $facts {
            $tree insert {} end -values [list $label $value]
        }
        $status configure -text "[file tail $path]：找到 [expr {[llength $facts] / 2}] 项信息"
        return $facts
    }

    method open_pdf {} {
        set path [tk_getOpenFile -parent $win -filetypes {{PDF {.pdf .PDF}}}]
        if {$path eq ""} return
        if {[catch {my load $path} err]} {
            tk_messageBox -parent $win -icon error -title "读取失败" -message "无法读取 PDF：\n$err"
        }
    }

    method export_csv {} {
        if {![llength $facts]} {
            tk_messageBox -parent $win -icon info -title "提示" -message "还没有可导出的信息。"
            return
        }
        set path [tk_getSaveFile -parent $win -defaultextension .csv -filetypes {{CSV {.csv}}}]
        if {$path eq ""} return
        if {[catch {write_utf8 $path [facts_to_csv $facts] binary} err]} {
            tk_messageBox -parent $win -icon error -title "保存失败" -message $err
        } else {
            $status configure -text "已导出：$path"
        }
    }
}

# Stand-alone run: this file is the main program.
run_if_main_program App
