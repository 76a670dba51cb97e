<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_Hant">
    <context>
        <name>export</name>
        <message>
            <source>内容过多，请分批导入（每次最多 1000 个镜头）。</source>
            <translation>內容過多，請分批匯入（每次最多 1000 個鏡頭）。</translation>
        </message>
        <message>
            <source>单个单元格超过 10000 字，请精简后再导入。</source>
            <translation>單一儲存格超過 10000 字，請精簡後再匯入。</translation>
        </message>
        <message>
            <source>台词</source>
            <translation>台詞</translation>
        </message>
        <message>
            <source>同一个字段不能对应多列，请把重复的列设为忽略。</source>
            <translation>同一個欄位不能對應多欄，請把重複的欄設為忽略。</translation>
        </message>
        <message>
            <source>场景时段</source>
            <translation>場景時段</translation>
        </message>
        <message>
            <source>备注</source>
            <translation>備註</translation>
        </message>
        <message>
            <source>字段映射不完整。</source>
            <translation>欄位對應不完整。</translation>
        </message>
        <message>
            <source>引号后的内容格式有误，请检查 CSV 文件。</source>
            <translation>引號後的內容格式有誤，請檢查 CSV 檔案。</translation>
        </message>
        <message>
            <source>忽略</source>
            <translation>忽略</translation>
        </message>
        <message>
            <source>拍摄场景</source>
            <translation>拍攝場景</translation>
        </message>
        <message>
            <source>时长</source>
            <translation>時長</translation>
        </message>
        <message>
            <source>景别</source>
            <translation>景別</translation>
        </message>
        <message>
            <source>有未闭合的双引号，请检查 CSV 文件。</source>
            <translation>有未閉合的雙引號，請檢查 CSV 檔案。</translation>
        </message>
        <message>
            <source>有行的列数超过标题行；含逗号或换行的 CSV 单元格需要用双引号包住。</source>
            <translation>有列的欄數超過標題列；含逗號或換行的 CSV 儲存格需要用雙引號包住。</translation>
        </message>
        <message>
            <source>标签</source>
            <translation>標籤</translation>
        </message>
        <message>
            <source>每次最多导入 1000 个镜头，请分批导入。</source>
            <translation>每次最多匯入 1000 個鏡頭，請分批匯入。</translation>
        </message>
        <message>
            <source>没有可导入的镜头。</source>
            <translation>沒有可匯入的鏡頭。</translation>
        </message>
        <message>
            <source>焦段</source>
            <translation>焦段</translation>
        </message>
        <message>
            <source>画面内容</source>
            <translation>畫面內容</translation>
        </message>
        <message>
            <source>第 %lld 行：时长「%@」无法识别，请使用秒数或分:秒。</source>
            <translation>第 %lld 列：時長「%@」無法辨識，請使用秒數或分:秒。</translation>
        </message>
        <message>
            <source>第 %lld 行：镜号「%@」重复。</source>
            <translation>第 %lld 列：鏡號「%@」重複。</translation>
        </message>
        <message>
            <source>第 %lld 行：镜号格式不正确。</source>
            <translation>第 %lld 列：鏡號格式不正確。</translation>
        </message>
        <message>
            <source>表格最多支持 64 列。</source>
            <translation>表格最多支援 64 欄。</translation>
        </message>
        <message>
            <source>请包含第一行字段标题，以及至少一个镜头。</source>
            <translation>請包含第一列欄位標題，以及至少一個鏡頭。</translation>
        </message>
        <message>
            <source>请至少选择一列作为画面内容。</source>
            <translation>請至少選擇一欄作為畫面內容。</translation>
        </message>
        <message>
            <source>运镜</source>
            <translation>運鏡</translation>
        </message>
        <message>
            <source>镜号</source>
            <translation>鏡號</translation>
        </message>
        <message>
            <source>拍摄计划 PDF</source>
            <translation>拍攝計劃 PDF</translation>
        </message>
        <message>
            <source>拍摄计划 PDF 生成失败，请重试</source>
            <translation>拍攝計劃 PDF 產生失敗，請重試</translation>
        </message>
    </context>
</TS>
