<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
    <context>
        <name>export</name>
        <message>
            <source>内容过多，请分批导入（每次最多 1000 个镜头）。</source>
            <translation>Too much content. Import it in batches (at most 1,000 shots at a time).</translation>
        </message>
        <message>
            <source>单个单元格超过 10000 字，请精简后再导入。</source>
            <translation>A cell is longer than 10,000 characters. Please shorten it and import again.</translation>
        </message>
        <message>
            <source>台词</source>
            <translation>Dialogue</translation>
        </message>
        <message>
            <source>同一个字段不能对应多列，请把重复的列设为忽略。</source>
            <translation>One field can't take several columns. Set the repeated columns to Ignore.</translation>
        </message>
        <message>
            <source>场景时段</source>
            <translation>Time of day</translation>
        </message>
        <message>
            <source>备注</source>
            <translation>Note</translation>
        </message>
        <message>
            <source>字段映射不完整。</source>
            <translation>The field mapping is incomplete.</translation>
        </message>
        <message>
            <source>引号后的内容格式有误，请检查 CSV 文件。</source>
            <translation>Unexpected text after a closing quote. Please check the CSV file.</translation>
        </message>
        <message>
            <source>忽略</source>
            <translation>Ignore</translation>
        </message>
        <message>
            <source>拍摄场景</source>
            <translation>Location</translation>
        </message>
        <message>
            <source>时长</source>
            <translation>Duration</translation>
        </message>
        <message>
            <source>景别</source>
            <translation>Framing</translation>
        </message>
        <message>
            <source>有未闭合的双引号，请检查 CSV 文件。</source>
            <translation>A double quote is not closed. Please check the CSV file.</translation>
        </message>
        <message>
            <source>有行的列数超过标题行；含逗号或换行的 CSV 单元格需要用双引号包住。</source>
            <translation>A row has more columns than the title row; CSV cells with commas or line breaks must be in double quotes.</translation>
        </message>
        <message>
            <source>标签</source>
            <translation>Tags</translation>
        </message>
        <message>
            <source>每次最多导入 1000 个镜头，请分批导入。</source>
            <translation>At most 1,000 shots per import. Please import in batches.</translation>
        </message>
        <message>
            <source>没有可导入的镜头。</source>
            <translation>There are no shots to import.</translation>
        </message>
        <message>
            <source>焦段</source>
            <translation>Focal length</translation>
        </message>
        <message>
            <source>画面内容</source>
            <translation>Picture</translation>
        </message>
        <message>
            <source>第 %lld 行：时长「%@」无法识别，请使用秒数或分:秒。</source>
            <translation>Line %lld: the duration “%@” can't be read. Use seconds or minutes:seconds.</translation>
        </message>
        <message>
            <source>第 %lld 行：镜号「%@」重复。</source>
            <translation>Line %lld: the shot number “%@” is repeated.</translation>
        </message>
        <message>
            <source>第 %lld 行：镜号格式不正确。</source>
            <translation>Line %lld: the shot number is not valid.</translation>
        </message>
        <message>
            <source>表格最多支持 64 列。</source>
            <translation>A table can have at most 64 columns.</translation>
        </message>
        <message>
            <source>请包含第一行字段标题，以及至少一个镜头。</source>
            <translation>Include the title row and at least one shot.</translation>
        </message>
        <message>
            <source>请至少选择一列作为画面内容。</source>
            <translation>Choose at least one column as the picture content.</translation>
        </message>
        <message>
            <source>运镜</source>
            <translation>Movement</translation>
        </message>
        <message>
            <source>镜号</source>
            <translation>Shot No.</translation>
        </message>
        <message>
            <source>拍摄计划 PDF</source>
            <translation>Shooting schedule PDF</translation>
        </message>
        <message>
            <source>拍摄计划 PDF 生成失败，请重试</source>
            <translation>Couldn't create the shooting schedule PDF. Please try again.</translation>
        </message>
    </context>
</TS>
